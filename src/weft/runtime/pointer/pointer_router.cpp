/*
 * Turns button and move events into queued actions such as Press, Drag and PointerMove. A press
 * captures one node: capture() fills capture_ and sets press_key, which stands for the press in
 * hover, cursor and moves until drop_capture() clears it. Each move updates position and hover
 * before the captured press, and a release runs one last move so that it is judged at its own
 * point. The pressed node is kept by path and looked up again at each event, since the tree may
 * change in between.
 */
#include "weft/runtime/pointer/pointer_router.h"

#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/pointer/file_drops.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_reports.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/pointer/pointer_cursor.h"
#include "weft/runtime/pointer/press_effects.h"
#include "weft/runtime/pointer/secondary_clicks.h"
#include "weft/runtime/pointer/wheel_router.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/state/stage_look.h"
#include "weft/runtime/text/text_links.h"

namespace weft::runtime {
namespace {

// Used where a drag source sets no threshold. The distance must exceed it: 4 straight to one side
// is not yet a drag, 5 is.
constexpr float kDefaultDragThreshold = 4;
/// How long what arrived under a still pointer takes no press, after it came to rest.
constexpr double kArrivalGuardSeconds = 1.0;

std::uint8_t extra_button_bit(el::Button button) {
  switch (button.kind) {
    case el::Button::Middle: return el::extra_button::middle;
    case el::Button::Back: return el::extra_button::back;
    case el::Button::Forward: return el::extra_button::forward;
    default: return el::extra_button::other;
  }
}

// The number tells buttons apart only among those of kind Other.
bool same_button(el::Button a, el::Button b) {
  return a.kind == b.kind && (a.kind != el::Button::Other || a.number == b.number);
}

// A title bar with any of these handlers is pressed like an ordinary element instead.
bool only_drags_window(const Node& node) {
  const el::Handlers& handlers = *node.handlers;
  return node.flags.titlebar && !handlers.on_press && !handlers.on_double_press &&
         !handlers.on_drag && !handlers.drag_source;
}

}  // namespace

Cursor PointerRouter::cursor() const {
  return cursor_.current();
}

// Pressing.

void PointerRouter::button_down(el::Button button, Point point) {
  if (button.kind == el::Button::Primary) return pointer_down(point);
  if (button.kind != el::Button::Secondary) return press_extra_button(button, point);
  begin_press(point);
  secondary_.press(point);
}

// Shared by primary and secondary presses. Extra buttons skip it and so leave focus_visible as it
// is.
void PointerRouter::begin_press(Point point) {
  pointer_.position = point;
  hover_.note_user_input();
  keyboard_.focus_visible = false;
  help_.dismiss();
}

void PointerRouter::pointer_down(Point point) {
  // While another button holds the capture, a primary press only updates the position; the first
  // press keeps its node.
  if (pointer_.press_key && capture_.drag.button.kind != el::Button::Primary) {
    pointer_.position = point;
    return;
  }
  // The release of an earlier press may have been lost.
  cancel_drag();
  // This comes after cancel_drag(), which needs press_key to find the node that is owed a
  // cancelled Up.
  drop_capture();
  cancel_pending_drag_out();
  begin_press(point);
  // No enter that was waiting may fire now, and stationary keeps new ones from starting until the
  // pointer moves.
  hover_reports_.drop_pending_enters();
  pointer_.stationary = true;

  const auto target = hits_.primary_target(point);
  const auto input = target ? hits_.textbox_input(*target) : std::nullopt;
  // A press anywhere but in an input ends the run of clicks there.
  if (!input) input_clicks_.clear();
  if (!target && tree_.modal_root()) return press_outside_modal();
  // Pressing into a text is harmless, and often meant as soon as its input opens.
  if (target && !input && arrived_just_now(*target)) return;
  // The checks above return first, so a press outside a modal or on a fresh arrival reaches
  // neither the stage nor the selection.
  if (app_.stage) {
    StageCommands commands;
    app_.stage->pressed(point, stage_look_, commands);
    stage_commands_.run(commands);
  }
  effects_.start_selection(target, point);

  if (!target) return effects_.press_nothing(point);
  if (input) return press_input(*input, point);
  press_element(*target, point);
}

/// Whether the target came under the still pointer too recently to be what the press was meant
/// for: until a second after it came to rest, the press may be one aimed at what was there before,
/// as a click on the next request's Allow meant for the one just answered.
bool PointerRouter::arrived_just_now(NodeIndex target) const {
  // For something that came to rest at 10.0, a press at 10.6 is ignored and one at 11.0 counts.
  // Each refresh that finds it still carried by layout moves that start.
  return pointer_.arrived && tree_[target].path.inside(pointer_.arrived) &&
         timeline_.now() - pointer_.arrived_at < kArrivalGuardSeconds;
}

void PointerRouter::press_outside_modal() {
  const Node& modal = tree_[*tree_.modal_root()];
  // A modal that does not ask for outside clicks swallows the press.
  if (modal.handlers->modal->click_outside) actions_.push(action::Dismiss{modal.path});
}

void PointerRouter::press_element(NodeIndex target, Point point) {
  const Node& node = tree_[target];
  // Taken out, not just read, so one click can pair with only one later press; after a double
  // press the next starts from an empty click.
  const Click last_click = std::exchange(last_click_, {});
  if (only_drags_window(node)) return effects_.press_titlebar(point);

  const auto link = links_.link_at(target, point);
  // Pressing a link leaves the focus where it is.
  if (!link) effects_.move_focus(target);

  const Click press{node.path, timeline_.input_time(), point};
  // capture() replaces capture_ as a whole and resets pressed_link, so the link, the double press
  // and the threshold must be set after it.
  capture(target, point, {}, presses_.press(press, env_.double_click_interval()));
  pointer_.pressed_link = link;
  capture_.completes_double_press = press.repeats(last_click, env_.double_click_interval());
  if (env_.drag_out_allowed() && node.handlers->drag_source) {
    // A threshold that is set means that this press may still become a drag out of the window;
    // move_captured() and release() clear it.
    capture_.drag_out_threshold = node.handlers->drag_threshold.value_or(kDefaultDragThreshold);
  }
  if (follows_drags(node)) queue_drag(target, point, el::Phase::Down);
}

// Inputs count their own clicks, so the history of element clicks is cleared. With on_input set, a
// release queues no Press and moves queue no Drag.
void PointerRouter::press_input(NodeIndex input, Point point) {
  last_click_ = {};
  presses_.clear();
  input_clicks_.press(input, point);
  capture(input, point, {}, 1);
  capture_.on_input = true;
}

void PointerRouter::press_extra_button(el::Button button, Point point) {
  if (pointer_.press_key) return;
  pointer_.position = point;
  help_.dismiss();
  // The search starts from whatever is topmost and climbs to the first node that both asks for
  // this button and has a handler for it.
  const auto top = hits_.topmost(point);
  if (!top) return;
  for (NodeIndex index : tree_.up_from(*top)) {
    // A node that takes no input ends the search, even if one further out wants the button.
    if (!tree_.interactive(index)) return;
    const el::Handlers& handlers = *tree_[index].handlers;
    const bool wants_button = handlers.canvas->extra_buttons & extra_button_bit(button);
    if (!wants_button || !(handlers.on_press || handlers.on_drag)) continue;
    last_click_ = {};
    presses_.clear();
    capture(index, point, button, 1);
    if (follows_drags(tree_[index])) queue_drag(index, point, el::Phase::Down);
    return;
  }
}

void PointerRouter::capture(NodeIndex index, Point point, el::Button button, std::uint32_t count) {
  const Node& node = tree_[index];
  // The size and the local start point are fixed here, so every later Drag of this press reports
  // the same ones, even if the node is laid out anew.
  capture_ = {.press = {node.path, timeline_.now(), point},
              .drag = {.button = button,
                       .size = node.rect.size(),
                       .start = hits_.local_point(index, point),
                       .count = count}};
  pointer_.press_key = node.path;
  pointer_.pressed_link.reset();
  pointer_.still_over = true;
  pointer_.scrolled_during_press = false;
}

// Moving.

void PointerRouter::move(Point point, bool changed) {
  // An empty position differs from any point, so the first move after the pointer had left counts
  // as movement.
  const bool moved = std::exchange(pointer_.position, point) != point;
  if (moved) {
    pointer_.stationary = false;
    hover_.note_user_input();
  }
  // The pointer is back, so the leave that was put off during a press no longer applies.
  if (hits_.in_window(point)) left_while_held_ = false;
  // Every listener under the point is told, not just the topmost, and also while another node
  // holds the capture.
  hits_.for_each_under(point, [&](NodeIndex index) {
    if (!tree_[index].handlers->on_pointer_move) return;
    actions_.push(action::PointerMove{tree_[index].path, {hits_.local_point(index, point), point}});
  });
  hover_.refresh(moved);
  if (pointer_.press_key) move_captured(point, changed);
}

void PointerRouter::move_captured(Point point, bool changed) {
  const auto threshold = capture_.drag_out_threshold;
  if (threshold && (point - capture_.press.point).length() > *threshold) {
    // Cleared before the attempt, so a source that offers nothing is asked once per press, and the
    // press then goes on as an ordinary one.
    capture_.drag_out_threshold.reset();
    if (start_drag_out()) return;
  }
  // Once set this stays set, so wandering off and coming back does not make the press a click
  // again.
  capture_.moved |= !within_click_slop(point, capture_.press.point);
  if (selection_.dragging()) selection_.drag_to(point);
  if (capture_.on_input) {
    if (capture_.moved) input_clicks_.clear_last();
    if (changed) input_clicks_.drag_to(point);
    return;
  }
  const auto index = tree_.find(pointer_.press_key);
  if (!index) return;
  // A scroll during the press rules the element out until the next press, so its release cannot
  // activate it.
  pointer_.still_over = !pointer_.scrolled_during_press && is_over(*index, point);
  if (changed && follows_drags(tree_[*index])) queue_drag(*index, point, el::Phase::Move);
}

/// Answers whether the host now owns the drag.
bool PointerRouter::start_drag_out() {
  const KeyPath path = pointer_.press_key;
  const auto index = tree_.find(path);
  if (!index || !tree_[*index].handlers->drag_source) return false;
  const Rect box = records_.box_of(tree_, *index);
  // Dividing by the scale brings the clip into the units of the box: at scale 2, a clip 400 wide
  // becomes 200.
  const Rect clip = records_.screen_clip_of(tree_, *index).scaled(1 / env_.scale());
  auto item = tree_[*index].handlers->drag_source(app_.states());
  // Nothing has changed up to here, so the caller can carry on with the press.
  if (!item || item->offers_nothing()) return false;

  log_.input({"drag-out ", path.view()});
  // An older drag-out that can still be withdrawn gets its DragEnd before the new DragStart is
  // queued.
  cancel_pending_drag_out();
  actions_.push(action::DragStart{path});
  outbox_.start_drag_out({.path = path,
                          .item = std::move(*item),
                          .rect = box,
                          .visible = box.intersection(clip),
                          .pointer = capture_.press.point},
                         Passkey<PointerRouter>(lifecycle_));
  // The capture goes first: with press_key still set, pointer_leave() would only note the leave
  // and keep the position.
  drop_capture();
  pointer_leave();
  return true;
}

// Recorded hit areas decide if the node has any. Only a node without them is judged by its layout
// box, and in an overlay window not even that.
bool PointerRouter::is_over(NodeIndex index, Point point) const {
  bool has_area = false;
  for (const HitTarget& hit : records_.hits) {
    if (hit.id != tree_[index].id) continue;
    if (hits_.area_contains(hit.id, hit.rect, point)) return true;
    has_area = true;
  }
  return !has_area && !env_.overlay() && tree_[index].rect.contains(point);
}

// Where content may be dragged out of the window, a drag source gets no Drag actions, since the
// same movement serves the drag-out.
bool PointerRouter::follows_drags(const Node& node) const {
  return node.handlers->on_drag && !(env_.drag_out_allowed() && node.handlers->drag_source);
}

void PointerRouter::queue_drag(NodeIndex index, Point point, el::Phase phase, bool cancelled) {
  el::Drag drag = capture_.drag;
  drag.local = hits_.local_point(index, point);
  // Measured from the press, not from the last move: pressed at (10, 10) and now at (14, 7), it is
  // (4, -3).
  drag.delta = point - capture_.press.point;
  drag.phase = phase;
  drag.cancelled = cancelled;
  actions_.push(action::Drag{tree_[index].path, drag});
}

// Releasing.

void PointerRouter::button_up(el::Button button, Point point) {
  if (button.kind == el::Button::Secondary) {
    pointer_.position = point;
    secondary_.release(point);
    return leave_if_outside();
  }
  const bool primary = button.kind == el::Button::Primary;
  // During a press only the captured button releases it. With nothing captured a primary release
  // still goes through, to end a selection drag or a leave that was put off.
  if (pointer_.press_key ? same_button(button, capture_.drag.button) : primary) {
    release(point);
  } else if (primary) {
    pointer_.position = point;
  }
}

void PointerRouter::release(Point point) {
  // move() clears this flag when the point is in the window, so it is put back to let
  // leave_if_outside() act on it.
  const bool left = left_while_held_;
  capture_.drag_out_threshold.reset();
  move(point, pointer_.position != point);
  left_while_held_ = left;

  // Read before drop_capture(), which ends the selection drag.
  const bool selected_text = selection_.dragging() && capture_.moved && !selection_.collapsed();
  // With the key already cleared, refresh_within() no longer holds the pressed element and those
  // around it as hovered.
  if (const KeyPath pressed = std::exchange(pointer_.press_key, {})) {
    hover_.refresh_within();
    if (capture_.moved) presses_.clear();
    const auto index = tree_.find(pressed);
    if (index && !capture_.on_input) release_element(*index, point, selected_text);
  }
  drop_capture();
  leave_if_outside();
}

void PointerRouter::release_element(NodeIndex index, Point point, bool selected_text) {
  const Node& node = tree_[index];
  // The Up phase is sent wherever the pointer ended, so a drag is always closed; the activations
  // below need it still over the element.
  if (follows_drags(node)) queue_drag(index, point, el::Phase::Up);
  if (!pointer_.still_over) return;

  // Press and release must be on the same link; sliding from one link to another opens neither.
  if (pointer_.pressed_link && links_.link_at(index, point) == pointer_.pressed_link) {
    actions_.push(action::Link{node.path, *pointer_.pressed_link});
  }
  // A drag that selected text is not also a press.
  if (node.handlers->on_press && !selected_text) {
    actions_.push(action::Press{node.path, capture_.drag.button});
  }

  const double now = timeline_.input_time();
  const bool click = !capture_.moved && capture_.drag.button.kind == el::Button::Primary &&
                     now - capture_.press.time <= env_.double_click_interval();
  if (!click || !node.handlers->on_double_press) return;
  // The second click completes the pair and is not stored, so it cannot begin another; a first
  // click is kept for the next press to compare with.
  if (capture_.completes_double_press) {
    actions_.push(action::DoublePress{node.path});
  } else {
    last_click_ = {node.path, now, capture_.press.point};
  }
}

// Also called with nothing pressed. It resets still_over and pressed_link, so release_element()
// has to run before it.
void PointerRouter::drop_capture() {
  pointer_.press_key = {};
  pointer_.pressed_link.reset();
  pointer_.still_over = false;
  selection_.end_drag();
  input_clicks_.end_press();
}

// False means that nobody was owed an Up, and that the capture, if there is one, is still in
// place.
bool PointerRouter::cancel_drag() {
  const auto index = tree_.find(pointer_.press_key);
  if (!index || capture_.on_input || !follows_drags(tree_[*index])) return false;
  queue_drag(*index, pointer_.position.value_or(capture_.press.point), el::Phase::Up, true);
  drop_capture();
  return true;
}

// Closes a drag whose DragStart was already queued but which the outbox could still give back.
void PointerRouter::cancel_pending_drag_out() {
  if (const auto pending = outbox_.withdraw_drag_out(Passkey<PointerRouter>(lifecycle_))) {
    actions_.push(action::DragEnd{pending->path, drag_out::DragOutcome::Cancelled});
  }
}

// Leaving.

void PointerRouter::leave_if_outside() {
  if (pointer_.press_key || pointer_.secondary_key) return;
  if (left_while_held_ || (pointer_.position && !hits_.in_window(*pointer_.position))) {
    pointer_leave();
  }
}

void PointerRouter::pointer_leave() {
  wheel_.wheel_lost();
  // While a button is held, position and hover stay as they are, so a press can go on outside the
  // window; leave_if_outside() finishes the leave on release.
  left_while_held_ = pointer_.press_key || pointer_.secondary_key;
  if (left_while_held_) return;
  pointer_.position.reset();
  pointer_.hovered = {};
  pointer_.aimed = {};
  // With the position gone, look() finds nothing, so every element still within is let go.
  hover_.refresh_within();
}

void PointerRouter::cancel_pointer() {
  // The order matters: cancelling the drag needs press_key, and both keys must be empty before
  // pointer_leave(), or it would only put the leave off.
  cancel_drag();
  cancel_pending_drag_out();
  drop_capture();
  input_clicks_.clear();
  pointer_.secondary_key = {};
  pointer_leave();
  drops_.drag_files_leave();
}

}  // namespace weft::runtime

namespace weft::runtime {

void PointerRouter::leave_stage() {
  cancel_pointer();
  // Cancelling alone keeps the click history; without this, a click made before leaving could pair
  // with one made afterwards.
  presses_.clear();
  last_click_ = {};
  left_while_held_ = false;
}

}  // namespace weft::runtime
