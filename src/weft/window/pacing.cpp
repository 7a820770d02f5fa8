/*
 * Decides when a requested frame may start and how long to wait after a missed one, and splits the
 * time between frames into idle and frame parts.
 */
#include "weft/window/pacing.h"

#include <algorithm>
#include <utility>

namespace weft::window {

void FramePacer::set_refresh_rate(double hertz) {
  // Virtual displays report anything.
  period_ = 1 / (hertz >= 20 && hertz <= 1000 ? hertz : 60);
}

bool FramePacer::take_request() {
  return std::exchange(requested_, false);
}

std::optional<double> FramePacer::frame_due() const {
  if (!requested_) return std::nullopt;
  return std::max(next_tick_, retry_at_.value_or(next_tick_));
}

double FramePacer::begin_frame(double now) {
  requested_ = false;
  // With a tick at 1.000 and a period of 0.010, starting at 1.007 still counts as 1.000, while
  // 1.012 starts a new grid there.
  const double time = now < next_tick_ + period_ ? next_tick_ : now;
  next_tick_ = time + period_;
  return time;
}

void FramePacer::presented() {
  backoff_ = kFirstBackoff;
}

void FramePacer::missed(Missed why, double now) {
  constexpr double kLongestBackoff = 2, kAfterTimeout = 0.016, kAfterOutdated = 0.25;
  if (why == Missed::Occluded) {
    // Repeated occlusion waits 0.25, 0.5, 1 and then 2 seconds, until `presented` or `reset`
    // starts over.
    retry_at_ = now + std::exchange(backoff_, std::min(backoff_ * 2, kLongestBackoff));
  } else {
    retry_at_ = now + (why == Missed::Timeout ? kAfterTimeout : kAfterOutdated);
  }
}

bool FramePacer::take_retry(double now) {
  if (!retry_at_ || now < *retry_at_) return false;
  retry_at_.reset();
  return true;
}

void FramePacer::reset() {
  retry_at_.reset();
  backoff_ = kFirstBackoff;
}

void FrameClock::hold(double time) {
  last_ = std::max(last_, time);
}

FrameClock::Interval FrameClock::step(double time, bool moving) {
  constexpr double kLongestStep = 0.25, kLongestFrame = 1.0 / 120;
  const double elapsed = std::clamp(time - last_, 0.0, kLongestStep);
  hold(time);
  if (!moving) return {0, kLongestFrame};
  const double frame = std::min(elapsed, kLongestFrame);
  // After 0.1 seconds of motion, about 0.0917 is idle and 0.0083 is the frame.
  return {elapsed - frame, frame};
}

}  // namespace weft::window
