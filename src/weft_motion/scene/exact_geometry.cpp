/*
 * Works out a node's position and velocity by sampling its tracks and those of its ancestors. The
 * functions recurse: translated calls world, which for a node without a path calls laid, and that
 * asks frame_origin for the parent's translated rectangle. Each call walks up the tree again, as
 * nothing is cached here.
 */
#include "weft_motion/scene/exact_geometry.h"

namespace weft_motion {
namespace {

Vec2 times(Vec2 a, Vec2 b) {
  return {a.x * b.x, a.y * b.y};
}

Carry pair_up(Sample x, Sample y) {
  return {{x.value, y.value}, {x.velocity, y.velocity}};
}

Carry sample_pair(const SceneTree& tree, const Node& node, PropId prop, Vec2 fallback) {
  const auto [x, y] = tree.sample_or(node, prop, fallback);
  return pair_up(x, y);
}

/// The destination's own motion adds no velocity.
MovingRect interpolate(const Rect& start, const Rect& destination, const Carry& progress) {
  // The velocity is the progress rate times the distance: from 100 to 300, progress 0.25 at 2 per
  // second gives 150, moving at 400.
  const auto corner = [&](Vec2 from, Vec2 to) {
    return Carry{from + times(progress.offset, to - from), times(progress.velocity, to - from)};
  };
  return {corner(start.origin(), destination.origin()),
          corner({start.right(), start.bottom()}, {destination.right(), destination.bottom()})};
}

Carry presence_translation(const SceneTree& tree, const Node& node, const Carry& size) {
  if (tree.store().reduced_motion()) return {};
  const auto [lane] = tree.sample_or(node, PropId::Presence, 1.0f);
  const Presence& presence = node.presence;
  const Look look = presence.look(lane.value);
  // A look is linear in the lane, so this difference is the translation per unit of presence. The
  // velocity then follows the product rule, with a second term for a size that is itself changing.
  const Vec2 span =
      presence.present.translation(size.offset) - presence.absent.translation(size.offset);
  return {look.translation(size.offset),
          span * lane.velocity + times(look.translate_fraction, size.velocity)};
}

}  // namespace

Rect along_path(const Rect& start, const Rect& destination, Vec2 progress) {
  return interpolate(start, destination, {progress}).rect();
}

namespace exact {

Carry frame_origin(const SceneTree& tree, Slot slot) {
  const Node& node = tree[slot];
  if (node.parent == no_index) return {};
  const MovingRect parent = translated(tree, node.parent);
  Carry origin = parent.near;
  if (node.ride_trailing) {
    // A parent laid out 200 wide but now 150 wide moves the node by -50, which keeps its distance
    // to the trailing edge.
    origin.offset.x += parent.size().offset.x - tree[node.parent].frame.width;
    origin.velocity.x += parent.size().velocity.x;
  }
  return origin;
}

MovingRect laid(const SceneTree& tree, Slot slot) {
  const Node& node = tree[slot];
  const auto [left, top, right, bottom] = tree.sample_or(node, PropId::Frame, node.frame);
  return MovingRect{pair_up(left, top), pair_up(right, bottom)} + frame_origin(tree, slot);
}

MovingRect on_path(const SceneTree& tree, Slot slot, Vec2 parent_origin) {
  const Node& node = tree[slot];
  // The node must have a path. Its destination is the untracked frame, and without a Travel track
  // the progress of 1 puts it there.
  return interpolate(node.path->start, node.frame.translated(parent_origin),
                     sample_pair(tree, node, PropId::Travel, {1, 1}));
}

MovingRect world(const SceneTree& tree, Slot slot) {
  return tree[slot].path ? on_path(tree, slot, tree.laid_parent_origin(slot)) : laid(tree, slot);
}

MovingRect translated(const SceneTree& tree, Slot slot) {
  const Node& node = tree[slot];
  // Presence fractions refer to the size before any translation, so the rectangle is computed once
  // and used for both.
  const MovingRect rect = world(tree, slot);
  return rect + sample_pair(tree, node, PropId::Offset, {}) +
         presence_translation(tree, node, rect.size());
}

}  // namespace exact
}  // namespace weft_motion
