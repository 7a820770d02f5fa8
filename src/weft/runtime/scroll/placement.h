#pragma once

// Where nodes are on screen as far as layout, scrolling, stickiness and anchors decide it. Motion
// plays no part here. Rectangles are window points.

#include <optional>

#include "weft/core/geometry.h"
#include "weft/el/look.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft_motion {
class AnimationStore;
}

namespace weft::runtime {

/// The room that anchored elements keep from the window's edges.
inline constexpr float kAnchorMargin = 8;

/// The element that a node is anchored to: the first earlier one with its anchor's key.
std::optional<NodeIndex> anchor_index(const NodeTree& tree, NodeIndex index);
/// The node that places this one: its anchor, or else its parent.
std::optional<NodeIndex> step_up(const NodeTree& tree, NodeIndex index);

/// The corner of an element beside `target`. It flips to the other side, and to the other end of
/// the target's edge, when only that keeps it inside the window.
Point anchor_position(const el::Anchor& anchor, Rect target, Size element, Size window);
el::Anchor zoomed_gap(el::Anchor anchor, float zoom);
/// The scales that are moving, as the motion apply found them, and where they are now.
struct Zooming {
  const weft_motion::AnimationStore& store;
  /// As `MotionState::scaling`.
  const NodeSet& scaling;
};

/// The scale that an anchored element takes over from the ancestors of its anchor: the one
/// they are heading for, or, where `zooming` is given, the one they have.
float inherited_zoom(const NodeTree& tree, NodeIndex index, const Zooming* zooming = nullptr);

/// How far `sticky` moves `box` without leaving `room`. Both are relative to the visible corner of
/// a viewport of this height.
Vec2 shift_to_stick(const el::Sticky& sticky, Rect box, std::optional<Rect> room, float height);

/// A tree under a set of scroll offsets.
struct Placement {
  const NodeTree& tree;
  const NodeMap<ScrollState>& scrolls;
  Size window;

  /// The node's layout box, moved by all that is below.
  Rect anchored_target(NodeIndex index) const;
  /// `rect` carried through the scales of the node's ancestors.
  Rect zoomed_rect(NodeIndex index, Rect rect) const;

  /// How far the viewports around the node have scrolled it. An anchored element ends the count.
  Vec2 scroll_around(NodeIndex index) const;
  /// How far `sticky` moves the node from where scrolling would put it.
  Vec2 sticky_shift(NodeIndex index, const el::Sticky& sticky) const;
  /// How far the nearest anchored element at or above the node follows its anchor from its layout
  /// box.
  Vec2 anchor_shift(NodeIndex index) const;
};

}  // namespace weft::runtime
