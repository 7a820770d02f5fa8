#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "weft_motion/scene/presented.h"
#include "weft_motion/store/store.h"
#include "weft_motion/transition.h"

namespace weft_motion {

/// A node's position in the scene's table. It is reused once the node is gone.
using Slot = std::uint32_t;

/// What a new node starts with. The frame is relative to the parent.
struct NodeInsert {
  std::optional<NodeId> parent = {};
  Rect frame = {};
  Corners radius = {};
  Color fill = {};
  Transition transition = {};
  float opacity = 1;
};

/// The part of a pose that the presence lane blends. The default is the fully present look.
struct Look {
  float opacity = 1;
  float scale = 1;
  Vec2 translate = {};
  Vec2 translate_fraction = {};
  float blur = 0;
  float reveal = 0;
  float level = 1;

  /// `from` at 0 and `to` at 1, exactly; it extrapolates beyond.
  static Look blend(const Look& from, const Look& to, float amount);

  Vec2 translation(Vec2 size) const {
    return {translate.x + translate_fraction.x * size.x,
            translate.y + translate_fraction.y * size.y};
  }

  bool operator==(const Look&) const = default;
};

struct Presence {
  Phase phase = Phase::Present;
  Look absent;   ///< at presence 0
  Look present;  ///< at presence 1; differs from the default only on the way out
  Vec2 scale_anchor = {0.5f, 0.5f};
  std::optional<Reveal> reveal;

  Look look(float presence) const { return Look::blend(absent, present, presence); }
};

/// A flight in world coordinates, from `start` to wherever the node's frame is.
struct TravelPath {
  Rect start = {};
  /// The sum of the ancestors' frame origins in the latest frame, before a commit moved them.
  Vec2 parent_origin = {};
};

/// Where a node is in the world, unsnapped.
struct Placement {
  Vec2 laid_origin = {};
  Vec2 origin = {};  ///< with its translations; the children's origin
  Vec2 size = {};
};

struct Node {
  NodeId id = NodeId::None;  ///< `None` in a free slot
  Slot parent = no_index;
  Slot first_child = no_index;
  Slot last_child = no_index;
  Slot next_sibling = no_index;
  Slot previous_sibling = no_index;
  bool dirty = false;  ///< its own values changed since it was presented
  bool ride_trailing = false;

  /// By scene property; a handle may be empty or stale.
  std::array<TrackId, scene_prop_count> tracks;
  // The values it has without a track.
  Rect frame = {};
  Corners radius = {};
  Color fill = {};
  float opacity = 1;

  Presence presence;
  std::optional<TravelPath> path;

  Placement now;
  Placement at_rest;
  std::optional<Presented> presented;
  Transition transition;

  TrackId track(PropId prop) const { return tracks[static_cast<std::size_t>(prop)]; }
};

}  // namespace weft_motion
