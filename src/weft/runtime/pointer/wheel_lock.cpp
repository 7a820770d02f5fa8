/*
 * Groups wheel events into numbered gestures, so that one decision about axis and taker lasts for
 * a whole gesture. Pauses, ends and changes of axis start a new number.
 */
#include "weft/runtime/pointer/wheel_lock.h"

#include "weft/runtime/host/action_queue.h"

namespace weft::runtime {
namespace {

// Seconds.
constexpr double kPhasedIdleGap = 1;
constexpr double kUnphasedIdleGap = 0.1;
constexpr double kContinuationGap = 0.05;

}  // namespace

bool WheelLock::leaves_axis(Vec2 delta) const {
  // With a vertical decision, an unphased delta of (5, 0) leaves the axis.
  const bool along_y = decision.axis == Axis::Vertical || decision.turned;
  return !phased_ && decision.axis && (along_y ? delta.y : delta.x) == 0;
}

bool WheelLock::current_is_queued(const ActionQueue& actions) const {
  return actions.any<action::Wheel>(
      [&](const action::Wheel& wheel) { return wheel.gesture == gesture_; });
}

void WheelLock::sync_gesture(std::uint64_t gesture) {
  if (decision.gesture != gesture) decision = {gesture};
}

void WheelLock::began(double now, const ActionQueue& actions) {
  const bool had_effect =
      (decided_for_current() && (decision.axis || decision.taker)) || current_is_queued(actions);
  // An end at 2.00 and a start at 2.04 stay one gesture, but only once per gesture.
  if (!continued_ && had_effect && ended_at_ && now - *ended_at_ <= kContinuationGap) {
    continued_ = true;
    // Otherwise the next move would see an ended gesture and start another.
    ended_at_.reset();
  } else {
    start_gesture(actions);
  }
  // Must follow start_gesture, which clears it.
  phased_ = true;
  last_event_at_ = now;
}

void WheelLock::moved(double now, Vec2 delta, const ActionQueue& actions) {
  const double gap = phased_ ? kPhasedIdleGap : kUnphasedIdleGap;
  if (ended_at_ || !last_event_at_ || now - *last_event_at_ > gap ||
      (decided_for_current() && leaves_axis(delta))) {
    start_gesture(actions);
  }
  last_event_at_ = now;
}

void WheelLock::lost(const ActionQueue& actions) {
  start_gesture(actions);
  last_event_at_.reset();
}

void WheelLock::start_gesture(const ActionQueue& actions) {
  ++gesture_;
  ended_at_.reset();
  phased_ = continued_ = false;
  // Queued wheel actions carry earlier numbers, so their decision is kept for now.
  if (!actions.any<action::Wheel>()) sync_gesture(gesture_);
}

}  // namespace weft::runtime
