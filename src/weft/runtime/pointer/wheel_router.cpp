/*
 * Turns wheel and trackpad input into queued actions for the elements that handle it, or into
 * scrolling. A wheel event first goes through the lock, which groups events into gestures, and
 * then either scrolls at once or joins the action queue with the paths of its possible handlers,
 * innermost first. When the queue runs it, `run` offers it to those elements and scrolls if none
 * takes it. Both ways share the lock's decision, which counts only for the gesture it was made in.
 * Magnify, rotate and smart magnify are queued too, but nothing is remembered between their
 * events.
 */
#include "weft/runtime/pointer/wheel_router.h"

#include <cmath>
#include <utility>

#include "weft/el/tx.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/pointer_scroll.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/state/help_state.h"

namespace weft::runtime {
namespace {

using Kind = action::Gesture::Kind;

bool handles(const el::CanvasInput& canvas, Kind kind) {
  if (kind == Kind::SmartMagnify) return static_cast<bool>(canvas.on_smart_magnify);
  return static_cast<bool>(kind == Kind::Magnify ? canvas.on_magnify : canvas.on_rotate);
}

}  // namespace

void WheelRouter::wheel_began() {
  lock_.began(timeline_.now(), actions_);
}

void WheelRouter::wheel_ended() {
  lock_.ended(timeline_.now());
}

void WheelRouter::wheel_lost() {
  lock_.lost(actions_);
}

// A `Changed` event without movement is dropped, but a still `Began` or `Ended` is routed. The
// order matters: `continued` is read after the lock may have started a new gesture, and the end is
// recorded only once the last event is routed.
void WheelRouter::wheel_event(el::Wheel event) {
  if (event.phase == el::GesturePhase::Began) wheel_began();
  if (event.delta != Vec2{}) {
    help_.dismiss();
    holds_.drop_all();
    lock_.moved(timeline_.now(), event.delta, actions_);
  } else if (event.phase == el::GesturePhase::Changed) {
    return;
  }
  event.continued = lock_.continued();
  route(event);
  if (event.phase == el::GesturePhase::Ended) wheel_ended();
}

void WheelRouter::route(const el::Wheel& event) {
  const bool taken = lock_.decided_for_current() && lock_.decision.taker;
  const bool scrolling = lock_.decided_for_current() && lock_.decision.axis;
  // An event must not overtake an earlier one of its gesture.
  const bool must_queue = taken || lock_.current_is_queued(actions_);
  std::vector<KeyPath> chain;
  // A taken gesture needs no chain, since `offer` calls the taker without reading the targets. One
  // that already scrolls skips the walk too, unless its events still wait in the queue.
  if (!taken && (must_queue || !scrolling)) chain = wheel_chain(event.point);
  if (!must_queue && chain.empty()) return scroll_for(lock_.gesture(), event);
  action_sink_.push(action::Wheel{std::move(chain), event, lock_.gesture()});
}

/// Viewports have no hit area of their own, so one may lie inside the topmost area's node.
std::optional<NodeIndex> WheelRouter::chain_start(Point point) const {
  const auto top = hits_.topmost(point);
  const auto viewport = hits_.viewport_at(point, HitTest::Axis::Either);
  return viewport && (!top || tree_.contains(*top, *viewport)) ? viewport : top;
}

std::vector<KeyPath> WheelRouter::wheel_chain(Point point) const {
  std::vector<KeyPath> chain;
  for (auto at = chain_start(point); at && tree_.interactive(*at); at = tree_.parent(*at)) {
    const Node& node = tree_[*at];
    if (node.handlers->canvas->on_wheel) chain.push_back(node.path);
    // The viewport's own handler is in the chain, but handlers outside it are not: an inner list
    // that scrolls keeps the wheel from an outer canvas.
    if (node.scroll()) break;
  }
  return chain;
}

// Looks the path up again when an action runs, because the tree may have changed since the event
// was queued.
std::optional<NodeIndex> WheelRouter::candidate(const KeyPath& path) const {
  const auto index = tree_.find(path);
  return index && !tree_.blocked(*index) ? index : std::nullopt;
}

// Syncs first, so that `offer` does not act on another gesture's taker or axis. An event that is
// left to scrolling answers false.
bool WheelRouter::run(const action::Wheel& wheel, el::Tx& tx) {
  lock_.sync_gesture(wheel.gesture);
  const std::optional<bool> answer = offer(wheel, tx);
  if (!answer) scroll_for(wheel.gesture, wheel.wheel);
  return answer.value_or(false);
}

/// Nothing when the event is left to scrolling. An element that took the gesture gets all of it,
/// also the events that it declines.
std::optional<bool> WheelRouter::offer(const action::Wheel& wheel, el::Tx& tx) {
  WheelLock::Decision& decision = lock_.decision;
  if (decision.taker) {
    const auto answer = call_wheel(decision.taker, wheel.wheel, tx);
    // The taker or its handler is gone, so this event falls back to scrolling.
    if (!answer) decision.taker = {};
    return answer;
  }
  if (decision.axis) return std::nullopt;
  for (const KeyPath& path : wheel.targets) {
    if (!call_wheel(path, wheel.wheel, tx).value_or(false)) continue;
    decision.taker = path;
    return true;
  }
  return std::nullopt;
}

std::optional<bool> WheelRouter::call_wheel(const KeyPath& path, el::Wheel event, el::Tx& tx) {
  const auto index = candidate(path);
  if (!index || !tree_[*index].handlers->canvas->on_wheel) return std::nullopt;
  event.point = hits_.local_point(*index, event.point);
  const bool taken = tree_[*index].handlers->canvas->on_wheel(app_.states(), event, tx);
  if (!taken) tx.paint_only = false;
  return taken;
}

void WheelRouter::scroll_for(std::uint64_t gesture, const el::Wheel& event) {
  const Vec2 delta = event.delta;
  // Without movement there is no direction to choose by, so a still event leaves the axis open.
  if (delta == Vec2{}) return;
  lock_.sync_gesture(gesture);
  WheelLock::Decision& decision = lock_.decision;
  if (!decision.axis || lock_.leaves_axis(delta)) {
    const bool across = std::abs(delta.x) > std::abs(delta.y);
    std::optional<NodeIndex> sideways;
    // A tie between x and y counts as vertical. With delta (5, 1) over a horizontal viewport, the
    // axis is horizontal and `wheel_x` gets 5. With (0, -3) where only a horizontal viewport lies
    // under the pointer, `turned` is set and `wheel_x` gets -3.
    if (across || !hits_.viewport_at(event.point, HitTest::Axis::Vertical))
      sideways = hits_.viewport_at(event.point, HitTest::Axis::Horizontal);
    // A wheel that only turns up and down still moves what can only scroll sideways, such as a
    // strip of tabs, where nothing around it scrolls down.
    decision.turned = sideways && !across;
    decision.axis = sideways ? WheelLock::Axis::Horizontal : WheelLock::Axis::Vertical;
    decision.horizontal_viewport = sideways ? tree_[*sideways].id : NodeId::None;
  }
  const float along = decision.turned ? delta.y : delta.x;
  if (decision.axis == WheelLock::Axis::Vertical) {
    if (delta.y != 0) scroll_.wheel(event.point, delta.y);
  } else if (along != 0) {
    scroll_.wheel_x(event.point, along, decision.horizontal_viewport);
  }
}

void WheelRouter::magnify_event(const el::Gesture& event) {
  queue_gesture(Kind::Magnify, event);
}

void WheelRouter::rotate_event(const el::Gesture& event) {
  queue_gesture(Kind::Rotate, event);
}

void WheelRouter::smart_magnify(Point point) {
  queue_gesture(Kind::SmartMagnify, {.point = point});
}

void WheelRouter::queue_gesture(Kind kind, const el::Gesture& event) {
  std::vector<KeyPath> chain;
  // Unlike `wheel_chain`, the walk does not stop at a viewport, so an outer canvas can be
  // magnified from inside a list.
  for (auto at = chain_start(event.point); at && tree_.interactive(*at); at = tree_.parent(*at)) {
    if (handles(*tree_[*at].handlers->canvas, kind)) chain.push_back(tree_[*at].path);
  }
  if (!chain.empty()) action_sink_.push(action::Gesture{std::move(chain), kind, event});
}

bool WheelRouter::run(const action::Gesture& gesture, el::Tx& tx) {
  for (const KeyPath& path : gesture.targets) {
    const auto index = candidate(path);
    if (!index || !handles(*tree_[*index].handlers->canvas, gesture.kind)) continue;
    const el::CanvasInput& canvas = *tree_[*index].handlers->canvas;
    el::Gesture event = gesture.gesture;
    event.point = hits_.local_point(*index, event.point);
    // For `SmartMagnify` this binds `on_rotate`, which is then not called: the condition below
    // picks `on_smart_magnify`.
    const auto& on_step = gesture.kind == Kind::Magnify ? canvas.on_magnify : canvas.on_rotate;
    if (gesture.kind == Kind::SmartMagnify ? canvas.on_smart_magnify(app_.states(), event.point, tx)
                                           : on_step(app_.states(), event, tx)) {
      return true;
    }
    tx.paint_only = false;
  }
  return false;
}

}  // namespace weft::runtime
