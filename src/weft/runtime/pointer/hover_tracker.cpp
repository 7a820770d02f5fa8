#include "weft/runtime/pointer/hover_tracker.h"

#include <algorithm>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_looks.h"
#include "weft/runtime/pointer/hover_reports.h"
#include "weft/runtime/scroll/layout_motion.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"

namespace weft::runtime {

void HoverTracker::refresh(bool by_pointer) {
  const bool moving = layout_motion_.any();
  if (steering_ && !moving) steering_ = false;
  refresh_within();
  if (!pointer_.position) return;
  const bool sought = by_pointer || scrolled_;
  if (!moving) scrolled_ = false;
  const auto under = hits_.primary_target(*pointer_.position);
  if (by_pointer) note_aim(*pointer_.position);
  set_hovered(pointer_.hover_held ? hovered() : under, sought);
  if (!sought && under) note_arrival(*under);
}

/// What layout brings under the still pointer counts its arrival from when it comes to rest, so
/// it is noted again on every refresh that finds it carried. While hover is held where it was, what
/// slides in beneath is noted too, though it shows no hover yet.
void HoverTracker::note_arrival(NodeIndex under) {
  const KeyPath& path = tree_[under].path;
  const bool noted = pointer_.arrived && path.inside(pointer_.arrived);
  if (!noted) {
    const bool pointed_at = pointer_.hovered && path.inside(pointer_.hovered);
    if (pointed_at || !pointer_.hover_held) return;
    pointer_.arrived = path;
  }
  if (!noted || layout_motion_.carries(under)) pointer_.arrived_at = timeline_.now();
}

/// What lies under the moved pointer by the boxes, unless something drawn over it holds the point
/// outside its parent's box, which the walk down the tree does not find.
void HoverTracker::note_aim(Point point) {
  const auto inner = hits_.innermost(point);
  const auto top = hits_.topmost(point);
  const auto aimed = top && !(inner && tree_[*inner].path.inside(tree_[*top].path)) ? top : inner;
  pointer_.aimed = aimed ? tree_[*aimed].path : KeyPath();
}

void HoverTracker::refresh_within() {
  reports_.look();
  pointer_.hover_held = may_hold() && change_is_carried();
  reports_.apply(pointer_.hover_held);
}

void HoverTracker::update_interaction() {
  pointer_.hover_held = false;
  if (may_hold()) {
    reports_.look();
    pointer_.hover_held = change_is_carried();
  }
  looks_.update(pointer_.hover_held);
}

bool HoverTracker::after_paint() {
  refresh();
  return looks_.update(pointer_.hover_held);
}

bool HoverTracker::has_delays() const {
  return reports_.has_delays();
}

void HoverTracker::fire_due_delays() {
  reports_.fire_due_delays();
}

void HoverTracker::note_user_input() {
  steering_ = steering_ || layout_motion_.any();
  pointer_.hover_held = false;
}

void HoverTracker::note_user_scroll() {
  note_user_input();
  scrolled_ = true;
}

void HoverTracker::pruned(const Node& node) {
  reports_.forget(node);
}

std::optional<NodeIndex> HoverTracker::hovered() const {
  const auto index = tree_.find(pointer_.hovered);
  return index && !tree_.blocked(*index) ? index : std::nullopt;
}

bool HoverTracker::may_hold() const {
  return pointer_.position && !pointer_.press_key && !steering_ && layout_motion_.any();
}

bool HoverTracker::carried(const KeyPath& path) const {
  const auto index = tree_.find(path);
  return index && !tree_.blocked(*index) && layout_motion_.carries(*index);
}

/// Whether layout moves any element that would gain or lose hover.
bool HoverTracker::change_is_carried() {
  const auto target = hits_.primary_target(*pointer_.position);
  const KeyPath path = target ? tree_[*target].path : KeyPath();
  if (path != pointer_.hovered && (carried(path) || carried(pointer_.hovered))) return true;

  const auto only_in = [&](std::span<const KeyPath> these, std::span<const KeyPath> others) {
    return std::ranges::any_of(these, [&](const KeyPath& each) {
      return std::ranges::find(others, each) == others.end() && carried(each);
    });
  };
  return only_in(reports_.next(), reports_.within()) ||
         only_in(reports_.within(), reports_.next()) ||
         std::ranges::any_of(looks_.flips(), [&](const HoverLooks::Flip& flip) {
           return !flip.forced && layout_motion_.carries(flip.index);
         });
}

void HoverTracker::set_hovered(std::optional<NodeIndex> target, bool by_pointer) {
  const KeyPath path = target ? tree_[*target].path : KeyPath();
  if (by_pointer || !target) pointer_.arrived = {};
  if (std::exchange(pointer_.hovered, path) == path) return;
  if (target && !by_pointer && !pointer_.aimed.inside(path)) {
    pointer_.arrived = path;
    pointer_.arrived_at = timeline_.now();
  }
  if (target) actions_.push(action::Hover{path});

  if (const auto follower = target ? focus_by_hover(*target) : std::nullopt) {
    const KeyPath& focus = tree_[*follower].path;
    if (keyboard_.focus != focus || !keyboard_.pointer_focus) {
      actions_.push(action::HoverFocus{focus});
    }
  } else if (keyboard_.pointer_focus) {
    actions_.push(action::HoverFocus{});
  }
}

/// The focus follows the pointer onto highlighted items, as in a menu, but never out of an input.
std::optional<NodeIndex> HoverTracker::focus_by_hover(NodeIndex target) const {
  for (NodeIndex index : tree_.up_from(target)) {
    const el::FocusSpec& focus = *tree_[index].focus;
    if (!focus.focusable) continue;
    if (focus.highlight && tree_.reachable(index) && !focused_input(tree_, keyboard_)) return index;
    break;
  }
  return std::nullopt;
}

}  // namespace weft::runtime
