/*
 * Drives entrances and exits with one lane per node, where 0 shows the absent look and 1 the
 * present look. Entering runs the lane to 1 and leaving runs it to 0. When a motion turns around
 * midway, the look at the far end is solved anew so that the lane keeps its value and velocity.
 * Each change therefore reads the current look before it overwrites either end.
 */
#include "weft_motion/scene/presence.h"

#include <algorithm>
#include <cmath>

namespace weft_motion::presence {
namespace {

/// Closer than this to one of its ends, the lane is too short a lever to solve a look from.
constexpr float near_end = 0.001f;

Look look_of(const Pose& pose) {
  const bool translates = pose.translate != Vec2{} || pose.translate_fraction != Vec2{};
  // A scale of 0.3 becomes 0.9, or 0.5 with deep_scale. A pose that translates gets no blur.
  return {.opacity = std::clamp(pose.opacity, 0.0f, 1.0f),
          .scale = std::clamp(pose.scale, pose.deep_scale ? 0.5f : 0.9f, 1.1f),
          .translate = pose.translate,
          .translate_fraction = pose.translate_fraction,
          .blur = translates ? 0 : std::clamp(pose.blur, 0.0f, 4.0f),
          .reveal = pose.reveal ? 1.0f : 0.0f,
          .level = std::clamp(pose.level, 0.0f, 1.0f)};
}

void take_enter_pose(Node& node, Phase phase) {
  const Pose& pose = node.transition.enter_pose;
  node.presence = {.phase = phase,
                   .absent = look_of(pose),
                   .present = {},
                   .scale_anchor = pose.scale_anchor,
                   .reveal = pose.reveal};
}

float exact_lane(const SceneTree& tree, const Node& node) {
  return tree.sample_or(node, PropId::Presence, 1.0f)[0].value;
}

void set_lane(SceneTree& tree, Slot slot, float value) {
  tree.set_track(slot, PropId::Presence, SettleClass::Presence, write_lanes(value));
}

void animate_lane(SceneTree& tree, Slot slot, float target, Spring spring, float delay = 0) {
  const TrackId track =
      tree.ensure_track(slot, PropId::Presence, SettleClass::Presence, write_lanes(1.0f));
  tree.animate_track(slot, track, write_lanes(target), Anim(spring).delayed(delay));
  tree.mark_dirty(slot);
  tree.intent(tree[slot].id, motion_kinds(PropId::Presence), spring.duration);
}

bool lets_children_enter(const SceneTree& tree, Slot parent) {
  if (parent == no_index) return true;
  const Node& node = tree[parent];
  // Children of a leaving parent do not enter, and those of an entering one only once its lane has
  // reached one half.
  if (node.presence.phase != Phase::Entering) return node.presence.phase == Phase::Present;
  return tree.value_or(node, PropId::Presence, 1.0f) >= 0.5f;
}

}  // namespace

void begin(SceneTree& tree, Slot slot, bool animate, float delay) {
  if (animate && lets_children_enter(tree, tree[slot].parent)) {
    replay_enter(tree, slot, std::isfinite(delay) ? std::max(delay, 0.0f) : 0);
  } else {
    present_now(tree, slot);
  }
}

void leave(SceneTree& tree, Slot slot) {
  Node& node = tree[slot];
  Presence& state = node.presence;
  if (state.phase == Phase::Leaving) return;

  const float lane = exact_lane(tree, node);
  const Look current = state.look(lane);
  // A node that is practically invisible is removed without an exit; nothing may use `node` after
  // that.
  if (lane < near_end && current.opacity < 1.0f / 512) return tree.remove_now(slot);

  const Pose& pose = node.transition.exit_pose;
  state.phase = Phase::Leaving;
  state.absent = look_of(pose);
  state.absent.opacity = 0;
  // Without a scale in the exit pose the old anchor stays, since the current look may still be
  // scaled about it.
  if (state.absent.scale != 1) state.scale_anchor = pose.scale_anchor;
  if (pose.reveal) state.reveal = pose.reveal;

  // Dividing by a lane this small would blow up the look. The current look becomes the present end
  // instead, and the lane restarts at 1, which shows the same look.
  if (lane < near_end) {
    state.present = current;
    set_lane(tree, slot, 1);
  } else {
    const float level = state.present.level;
    // Finds the present look that gives the current one at this lane: opacity 0.4 at lane 0.5
    // needs 0.8, since the absent opacity is 0. Only the level is kept, not solved.
    state.present = Look::blend(state.absent, current, 1 / lane);
    state.present.level = level;
  }
  animate_lane(tree, slot, 0, node.transition.exit_spring);
}

void revive(SceneTree& tree, Slot slot) {
  Node& node = tree[slot];
  Presence& state = node.presence;
  const float lane = exact_lane(tree, node);
  const Look current = state.look(lane);

  if (lane <= near_end) {
    state.absent = look_of(node.transition.enter_pose);
  } else if (lane < 1 - near_end) {
    const float level = state.absent.level;
    // The mirror image of leave, solved from the default look: scale 0.95 at lane 0.75 needs an
    // absent scale of 0.8, as 0.8 * 0.25 + 0.75 = 0.95.
    state.absent = Look::blend(Look{}, current, 1 / (1 - lane));
    state.absent.level = level;
  } else if (state.present != Look{}) {
    // The exit had barely begun, from a look short of the present one: enter again from there.
    state.absent = current;
    set_lane(tree, slot, 0);
  }
  state.phase = Phase::Entering;
  // Reset only now, because the current look and the test above still needed the exit's present
  // look.
  state.present = {};
  animate_lane(tree, slot, 1, node.transition.enter_spring);
}

void replay_enter(SceneTree& tree, Slot slot, float delay) {
  take_enter_pose(tree[slot], Phase::Entering);
  // Creates the lane at 0 if needed, so the node stays in its absent look during the delay.
  set_lane(tree, slot, 0);
  animate_lane(tree, slot, 1, tree[slot].transition.enter_spring, delay);
}

void present_now(SceneTree& tree, Slot slot) {
  take_enter_pose(tree[slot], Phase::Present);
  // Most nodes never transition, and so never need the track.
  if (tree.store().has_track(tree[slot].id, PropId::Presence)) set_lane(tree, slot, 1);
  tree.mark_dirty(slot);
}

bool is_waiting(const SceneTree& tree, const Node& node) {
  // Also true for the first moments after the delay, until the lane reaches near_end.
  return node.presence.phase == Phase::Entering && exact_lane(tree, node) < near_end;
}

bool has_faded(const SceneTree& tree, const Node& node) {
  // Less than one step of an 8-bit channel.
  return node.presence.look(tree.value_or(node, PropId::Presence, 1.0f)).opacity < 1.0f / 255;
}

}  // namespace weft_motion::presence
