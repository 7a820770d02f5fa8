#pragma once

#include <optional>

#include "weft_motion/layout_anim.h"
#include "weft_motion/scene/exact_geometry.h"

// How a node gets from where it is shown to where layout puts it: by moving the edges of its frame
// within its parent, or along a path in world coordinates, which can cross parents.
namespace weft_motion::travel {

/// Gives the node a new frame and starts it moving there.
void lay_out(SceneTree& tree, Slot slot, const Rect& frame, const LayoutAnim& anim,
             const Carry& carry, bool keep_converging);
void launch(SceneTree& tree, Slot slot, const Rect& from, const LayoutAnim& anim);
/// Removes `old_slot` and lets `new_slot` carry on from its geometry, radius and fill.
void hand_over(SceneTree& tree, Slot old_slot, Slot new_slot, const LayoutAnim& anim, Vec2 offset);

/// Ends the node's path, if it has one, and rests its frame.
void land(SceneTree& tree, Slot slot);
/// Lands each path once neither it nor any of its node's ancestors moves.
void land_finished_paths(SceneTree& tree);
std::optional<Carry> path_lead(const SceneTree& tree, Slot slot);

}  // namespace weft_motion::travel
