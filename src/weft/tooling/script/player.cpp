/*
 * Feeds a script's events to a runtime as virtual time advances. `play_until` takes the due events
 * from the front of `waiting_`, resolves each target to a point with `locate`, and hands kind and
 * point to `apply`, which calls the runtime, the shared application state or the tool edge. Events
 * must be sorted by time, since the first one that is not due stops the loop. State carries over
 * between events: a press sets the origin for relative targets, and a resize of zero sets the size
 * that later steps add to.
 */
#include "weft/tooling/script/player.h"

#include <algorithm>

#include "base/debug_quoted.h"
#include "base/overloaded.h"
#include "base/try.h"
#include "weft/motion_gate/sampler.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/tool_edge.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/services/clipboard/sanitize.h"
#include "weft/tooling/keycaps/overlay.h"

namespace weft::tooling {
namespace {

namespace told = runtime::host_event;

using runtime::Runtime;

// Absorbs rounding in sums of times: 0.1 + 0.2 is slightly more than 0.3 in a double, yet such an
// event must still play at 0.3.
constexpr double slack = 1e-9;

template <class... Kinds>
bool is_one_of(const Ev& event) {
  return (std::holds_alternative<Kinds>(event.kind) || ...);
}

// Takes the event by value, so the script's own copy keeps its point and only the one handed on is
// placed.
template <class Event>
Event at(Event event, Point point) {
  event.point = point;
  return event;
}

void drag_files(Runtime& runtime, const ev::Files& files, Point point) {
  switch (files.phase) {
    case ev::Files::Over: runtime.handle(told::FilesEntered{files.paths, point}); return;
    case ev::Files::Drop: runtime.handle(told::FilesDropped{files.paths, point}); return;
    case ev::Files::Leave: runtime.handle(told::FilesLeft{}); return;
  }
}

// Adds what was being answered to the error, so the script's writer can tell a pop-up menu from a
// file dialog.
Outcome<> answered(const char* what, runtime::ToolEdge::Answered result) {
  if (!result) return failure("script {}: {}", what, result.error());
  return {};
}

}  // namespace

// Marks are passed over because they put no input into the runtime; a script of marks alone gives
// false. Looking at the first other event is enough, as the events are in time order.
bool Player::starts_at_once() const {
  const auto first = std::ranges::find_if_not(waiting_, is_one_of<ev::Mark>);
  return first != waiting_.end() && first->t <= slack;
}

// An event leaves the queue only after it has been applied. When locating or applying fails, the
// error returns at once with that event still at the front, so another call would try it again.
Outcome<> Player::play_until(double time) {
  for (; !waiting_.empty() && waiting_[0].t <= time + slack; waiting_ = waiting_.subspan(1)) {
    // Resolved just before the event is applied, not when the script is read, so an element is
    // looked up after the earlier events have been played.
    TRY_ASSIGN(const Point point, locate(waiting_[0]));
    if (sampler_ && !is_one_of<ev::Mark>(waiting_[0])) sampler_->input("script");
    TRY(apply(waiting_[0].kind, point, waiting_[0].t));
  }
  return {};
}

// Runs for every event played, including those that ignore the point. A key that names no element
// therefore fails the script even on an event that needs no place.
Outcome<Point> Player::locate(const Ev& event) const {
  if (const auto* point = std::get_if<Point>(&event.target)) return *point;
  if (const auto* selector = std::get_if<std::string>(&event.target)) {
    if (const auto centre = runtime::part<runtime::Inspector>(runtime_).find(*selector))
      return *centre;
    return failure("script: no element with key {}", base::debug_quoted(*selector));
  }
  if (is_one_of<ev::ScrollStep, ev::Fling, el::Wheel, ev::Magnify, ev::Rotate, ev::SmartMagnify>(
          event)) {
    // These kinds act where the pointer is and ignore the offset; with no pointer position yet
    // they fall back to a default point.
    return runtime::part<runtime::PointerState>(runtime_).position.value_or(Point());
  }
  // The offset counts from the last press, not from the last move: after a press at (10, 20),
  // offsets of (5, 0) and then (8, 0) give (15, 20) and (18, 20).
  return press_origin_ + std::get<Relative>(event.target).offset;
}

bool Player::types_secret() const {
  const auto& keyboard = runtime::part<runtime::KeyboardState>(runtime_);
  return is_secure_input(weft::runtime::part<weft::runtime::NodeTree>(runtime_), keyboard,
                         keyboard.focus);
}

// Called directly, this skips the lookup of the target and the note to the sampler, which
// `play_until` does. Only menu items, pop-up answers, file dialog answers and shortcuts can set a
// failure; the other kinds leave the outcome a success.
Outcome<> Player::apply(const Ev::Kind& kind, Point point, double time) {
  Runtime& window = runtime_;
  runtime::ToolEdge tool(window);
  Outcome<> outcome;
  std::visit(
      base::Overloaded{
          [](const ev::Mark&) {},
          [&](const ev::Reopen&) {
            // Without a hook the event does nothing and still succeeds.
            if (reopen_)
              window.update([&](States states, el::Tx& tx) { reopen_(states, true, tx); });
          },
          [&](const ev::Focus& focus) { window.handle(told::Focused{focus.focused}); },
          [&](const ev::Menu& menu) {
            if (auto result = shared_.activate_menu_item(menu.id); !result)
              outcome = failure("script menu: {}", result.error().message());
          },
          [&](const ev::PopupAnswer& answer) {
            outcome = answered("pop-up menu", tool.pick_popup(answer.id));
          },
          [&](const ev::FileDialogAnswer& answer) {
            outcome = answered("file dialog", tool.answer_file_dialog(answer.path));
          },
          [&](const ev::Chord& chord) {
            // Fired through the shared hot keys and not as key input to the window. The overlay
            // shows the chord only when firing succeeded.
            if (auto fired = shared_.hot_keys.fire(chord.shortcut); !fired) {
              outcome = failure("script shortcut: {}", fired.error().message());
            } else if (overlay_) {
              overlay_->chord(chord.shortcut, time);
            }
          },
          [&](const ev::Move&) { window.handle(told::PointerMoved{point}); },
          [&](const ev::Down& down) {
            // Any button sets the origin here, in the same expression that sends the press, so the
            // relative moves and the release that follow count from this very point.
            window.handle(told::ButtonPressed{down.button, press_origin_ = point});
            // The ripple shows a click; other buttons press without one.
            if (overlay_ && down.button.kind == el::Button::Primary) overlay_->press(point, time);
          },
          [&](const ev::Up& up) { window.handle(told::ButtonReleased{up.button, point}); },
          [&](const ev::KeyDown& key) {
            if (key.repeat) {
              window.handle(told::KeyRepeated{key.event});
            } else {
              window.handle(told::KeyPressed{key.event});
            }
            // The overlay is told whether the focus is on a secure field, so that it can treat a
            // password's keys differently.
            if (overlay_) overlay_->key(key.event, time, types_secret());
          },
          [&](const ev::KeyUp& key) { window.handle(told::KeyReleased{key.event}); },
          [&](const ev::KeyCode& key) {
            window.handle(told::PhysicalKey{.input = key.input,
                                            .fallback = runtime::Fallback{key.event, key.base},
                                            .records_modifiers = true});
            // A release goes to the window but not to the overlay, which is told of presses alone.
            if (overlay_ && key.input.pressed) overlay_->key(key.event, time, types_secret());
          },
          [&](const PhysicalInput& input) {
            window.handle(told::PhysicalOnly{input});
            if (overlay_) overlay_->physical(input, time);
          },
          [&](const ev::Paste& paste) {
            window.handle(told::Pasted{clipboard::untrusted(paste.content), std::nullopt});
          },
          [&](const ev::Files& files) { drag_files(window, files, point); },
          [&](const ev::ScrollStep& step) {
            // A step that moves nothing sends no wheel event.
            if (step.delta != Vec2())
              window.handle(told::Wheel{{.delta = step.delta, .point = point}});
          },
          [&](const ev::Fling& fling) { window.handle(told::Fling{point, fling.velocity}); },
          [&](const el::Wheel& event) { window.handle(told::Wheel{at(event, point)}); },
          [&](const ev::Magnify& event) { window.handle(told::Magnify{at(event.gesture, point)}); },
          [&](const ev::Rotate& event) { window.handle(told::Rotate{at(event.gesture, point)}); },
          [&](const ev::SmartMagnify&) { window.handle(told::SmartMagnify{point}); },
          [&](const ev::ResizeStep& step) {
            const runtime::FrameOutput output = window.output();
            // A zero step stores the size that the later steps start from, so they do not add up:
            // from 800 wide, changes of 50 and then 100 give 850 and then 900.
            if (step.change == Vec2()) size_before_resize_ = output.viewport;
            // Neither side goes below 1: a width of 100 with a change of -150 becomes 1.
            const Size size{std::max(size_before_resize_.width + step.change.x, 1.f),
                            std::max(size_before_resize_.height + step.change.y, 1.f)};
            window.handle(told::Resized{size, output.scale, told::Resize::Chosen});
          },
      },
      kind);
  return outcome;
}

}  // namespace weft::tooling
