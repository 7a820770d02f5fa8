/*
 * Settles what a primary press does to the text selection and the focus, and hands presses on
 * empty space or the title bar to the host outbox. Focus changes are only queued as actions here.
 * An element that keeps the selection, or one inside it, leaves both selection and focus
 * untouched.
 */
#include "weft/runtime/pointer/press_effects.h"

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/text/text_links.h"

namespace weft::runtime {

void PressEffects::start_selection(std::optional<NodeIndex> target, Point point) {
  if (!target) return selection_.press(std::nullopt, point);
  if (keeps_selection(*target)) return;
  // The topmost node at the point can differ from the target, and it is the one whose text gets
  // selected. A link there starts no selection.
  const auto top = hits_.top_target(point);
  const bool on_text = top && tree_[*top].is_selectable() && !links_.link_at(*top, point);
  selection_.press(on_text ? top : std::nullopt, point);
  const el::Handlers& handlers = *tree_[*target].handlers;
  // A draggable element needs the pointer's movement for itself, so the selection stops following
  // it at once.
  if (handlers.on_drag || handlers.drag_source) selection_.end_drag();
}

void PressEffects::move_focus(NodeIndex target) {
  if (keeps_selection(target)) return;
  if (const auto taker = focus_taker(target)) {
    // An element that preserves the focus on press can still be reached by Tab, but a press on
    // it leaves the focus where it was.
    if (!tree_[*taker].focus->preserve_on_press) actions_.push(action::Focus{tree_[*taker].path});
  } else if (!keeps_focus(target)) {
    clear_focus();
  }
}

void PressEffects::press_nothing(Point point) {
  outbox_.press_titlebar_empty(timeline_.input_time(), point, env_.double_click_interval(),
                               Passkey<PressEffects>(lifecycle_));
  clear_focus();
}

void PressEffects::press_titlebar(Point point) {
  outbox_.press_titlebar_region(timeline_.input_time(), point, env_.double_click_interval(),
                                Passkey<PressEffects>(lifecycle_));
  clear_focus();
}

// The walk ends at the first blocked node, whose own flag is not read.
bool PressEffects::keeps_selection(NodeIndex target) const {
  for (NodeIndex index : tree_.up_from(target)) {
    if (tree_.blocked(index)) break;
    if (tree_[index].focus->keep_selection) return true;
  }
  return false;
}

// Unlike keeps_selection, this walk goes on past blocked nodes.
bool PressEffects::keeps_focus(NodeIndex target) const {
  for (NodeIndex index : tree_.up_from(target)) {
    if (tree_[index].focus->preserve_on_press || hits_.textbox_input(index)) return true;
  }
  return false;
}

/// The target itself, or else the nearest element around it that listens to keys.
std::optional<NodeIndex> PressEffects::focus_taker(NodeIndex target) const {
  // Focusable text that can be selected does not take the focus itself; the search moves on to its
  // ancestors.
  if (tree_[target].focus->focusable && !tree_[target].is_selectable()) return target;
  for (NodeIndex index : tree_.ancestors(target)) {
    if (tree_.blocked(index)) break;
    const Node& node = tree_[index];
    // Being focusable is not enough for an ancestor: without a key handler it is passed over.
    if (node.focus->on_key && node.takes_focus() && tree_.reachable(index)) return index;
  }
  return std::nullopt;
}

void PressEffects::clear_focus() {
  if (keyboard_.focus) actions_.push(action::Blur{});
}

}  // namespace weft::runtime
