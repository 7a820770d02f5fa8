/*
 * Answers from the scene's animations, the growth tracks, the stacks and the scroll states whether
 * layout is in motion, without changing any of them. `any` looks at the whole window, `carries`
 * walks up from a node, and `settling_within` looks down into its subtree. The three count
 * different motions, so one cannot stand in for another.
 */
#include "weft/runtime/scroll/layout_motion.h"

#include <algorithm>
#include <ranges>

#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

using weft_motion::PropId;

constexpr PropId kPlacingProps[] = {PropId::Frame, PropId::Offset, PropId::Travel};

bool slack_moves(const ScrollState& state) {
  return state.slack.track.current > 0 || state.slack.moving;
}

// Movement by the user's hand is left out: neither `user_moving` nor `wheel_input` is read here.
bool moves(const ScrollState& state) {
  return state.x.gliding || state.y.gliding || state.jump_frames > 0 || slack_moves(state);
}

bool moves(const Stack& stack) {
  return stack.busy();
}

bool moves(const weft_motion::GrowTrack& track) {
  return !track.at_rest();
}

// The record type picks the `moves` overload, which has to be declared above this template to be
// found.
template <class Record>
bool any_moves(const NodeMap<Record>& records) {
  return std::ranges::any_of(records, [](const auto& entry) { return moves(entry.second); });
}

// A node without a record counts as being at rest.
template <class Record>
bool moves(const NodeMap<Record>& records, NodeId id) {
  const Record* record = lookup(records, id);
  return record && moves(*record);
}

}  // namespace

bool LayoutMotion::any() const {
  return !motion_.element_flights.empty() || any_moves(scroll_.states) ||
         any_moves(motion_.stacks) || any_moves(motion_.grows) ||
         std::ranges::any_of(kPlacingProps,
                             [&](PropId prop) { return scene_.store().any_active(prop); });
}

// Element flights count in `any` but not here, so `any` can be true while this is false for every
// node.
bool LayoutMotion::carries(NodeIndex index) const {
  for (NodeIndex at : tree_.up_from(index)) {
    const NodeId id = tree_[at].id;
    const auto animating = [&](PropId prop) { return scene_.store().is_animating(id, prop); };
    if (std::ranges::any_of(kPlacingProps, animating) || moves(motion_.stacks, id) ||
        moves(motion_.grows, id) || moves(scroll_.states, id)) {
      return true;
    }
  }
  return false;
}

// Offsets, glides and busy stacks do not count here; of a scroll state, only its slack does.
bool LayoutMotion::settling_within(NodeIndex index) const {
  const auto settling = [&](NodeIndex at) {
    const NodeId id = tree_[at].id;
    const ScrollState* state = tree_[at].scroll() ? scroll_.state_of(at) : nullptr;
    return scene_.store().is_animating(id, PropId::Frame) ||
           scene_.store().is_animating(id, PropId::Travel) || moves(motion_.grows, id) ||
           (state && slack_moves(*state));
  };
  const auto leaving_and_settling = [&](NodeIndex at) {
    return tree_.contains(index, at) && settling(at);
  };
  // Leaving nodes are stored after the live ones, outside the range that `subtree_end` bounds.
  // They need a second pass, which asks `contains` for each.
  return std::ranges::any_of(std::views::iota(index, tree_.subtree_end(index)), settling) ||
         std::ranges::any_of(std::views::iota(tree_.live_count(), tree_.size()),
                             leaving_and_settling);
}

}  // namespace weft::runtime
