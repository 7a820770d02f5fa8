#pragma once

#include "weft_motion/scene/tree.h"

// How nodes come and go. Each has a presence lane, from 0 (absent) to 1 (present), that blends two
// looks. A change of direction solves for new looks, so that what is on screen never jumps.
namespace weft_motion::presence {

/// Starts a node that was just added to the tree. It enters on its own only if `animate` is set and
/// its parent is at least half there; otherwise it rides on its parent's presence.
void begin(SceneTree& tree, Slot slot, bool animate, float delay);
/// Starts the exit, or removes a node that was never visible.
void leave(SceneTree& tree, Slot slot);
/// Turns a leaving node into an entering one.
void revive(SceneTree& tree, Slot slot);
/// Plays the enter from its start.
void replay_enter(SceneTree& tree, Slot slot, float delay = 0);
void present_now(SceneTree& tree, Slot slot);

/// Whether an entering node has not moved yet.
bool is_waiting(const SceneTree& tree, const Node& node);
/// Whether a leaving node can no longer be seen.
bool has_faded(const SceneTree& tree, const Node& node);

}  // namespace weft_motion::presence
