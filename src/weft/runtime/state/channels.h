#pragma once

#include <algorithm>

#include "weft/core/color.h"
#include "weft/el/look.h"
#include "weft/runtime/tree/node_index.h"
#include "weft_motion/store/store.h"

namespace weft::runtime {

using weft_motion::PropId;

/// A node's paint values as they are in this frame. For a node at rest they cost no lookup.
class Channels {
 public:
  Channels(const weft_motion::AnimationStore& store, NodeId id)
      : store_(store), id_(id), any_moves_(store.any_active() && store.is_node_animating(id)) {}

  bool any_moves() const { return any_moves_; }
  bool moves(PropId prop) const { return any_moves_ && store_.is_animating(id_, prop); }

  /// The animated value while there is one, else the committed one.
  template <class T>
  T value(PropId prop, const T& committed) const {
    return moves(prop) ? store_.get<T>(id_, prop).value_or(committed) : committed;
  }
  /// For a channel that has no committed value, and holds its own at rest too.
  float held(PropId prop, float absent) const { return store_.get(id_, prop).value_or(absent); }
  /// How far the node is hovered or pressed, from 0 to 1.
  float level(PropId prop) const { return std::clamp(held(prop, 0), 0.0f, 1.0f); }

  /// Only the first four of an element's shadows animate.
  el::Shadow shadow(std::size_t position, const el::Shadow& committed) const {
    if (!any_moves_ || position >= 4) return committed;
    const Rect lanes = value(nth(PropId::Shadow, position),
                             Rect{committed.x, committed.y, committed.blur, committed.spread});
    return {.x = lanes.x,
            .y = lanes.y,
            .blur = std::max(lanes.width, 0.0f),
            .spread = lanes.height,
            .color = value(nth(PropId::ShadowColor, position), committed.color),
            .inset = committed.inset};
  }

 private:
  const weft_motion::AnimationStore& store_;
  NodeId id_;
  bool any_moves_;
};

}  // namespace weft::runtime
