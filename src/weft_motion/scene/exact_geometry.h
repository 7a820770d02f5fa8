#pragma once

#include "weft_motion/scene/tree.h"

// Where nodes are at this very moment and how fast they move, in world points. One motion hands
// over to another through these, which keeps both position and velocity continuous.
namespace weft_motion {

/// A displacement, or a position, in points and how fast it changes.
struct Carry {
  Vec2 offset = {};
  Vec2 velocity = {};

  Carry operator+(const Carry& other) const {
    return {offset + other.offset, velocity + other.velocity};
  }
  Carry operator-(const Carry& other) const {
    return {offset - other.offset, velocity - other.velocity};
  }
};

/// A rectangle by its top-left and bottom-right corners, each with its velocity.
struct MovingRect {
  Carry near;
  Carry far;

  static MovingRect still(const Rect& rect) {
    return {{rect.origin()}, {{rect.right(), rect.bottom()}}};
  }

  Carry size() const { return far - near; }
  Rect rect() const {
    return Rect::from_edges(near.offset.x, near.offset.y, far.offset.x, far.offset.y);
  }
  MovingRect operator+(const Carry& by) const { return {near + by, far + by}; }
  MovingRect operator-(const Carry& by) const { return {near - by, far - by}; }
};

namespace exact {

/// Where the node's frame is measured from: the origin its parent hands down, and the shift of a
/// node that rides the parent's trailing edge.
Carry frame_origin(const SceneTree& tree, Slot slot);
/// Where layout puts the node, whether or not it travels.
MovingRect laid(const SceneTree& tree, Slot slot);
/// Where a travelling node is, if its parent is laid out at `parent_origin`.
MovingRect on_path(const SceneTree& tree, Slot slot, Vec2 parent_origin);
/// Where the node is, before its own offset and presence translation.
MovingRect world(const SceneTree& tree, Slot slot);
/// As `world`, with those.
MovingRect translated(const SceneTree& tree, Slot slot);

}  // namespace exact

/// The rectangle between two others at a progress per axis.
Rect along_path(const Rect& start, const Rect& destination, Vec2 progress);

}  // namespace weft_motion
