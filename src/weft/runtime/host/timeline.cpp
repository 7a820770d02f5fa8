/*
 * Keeps the wanted frame times sorted and free of duplicates, so that the earliest is at the
 * front, and derives the host's timer deadline from it, the motion wait and the last timer poll.
 */
#include "weft/runtime/host/timeline.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/runtime/host/input_time.h"

namespace weft::runtime {

double Timeline::input_time() const {
  const double current = now();
  const std::optional<double> made = input::time::current();
  if (!is_real() || !made) return current;
  // The cap keeps input from lying ahead of now.
  return std::min(*made - origin_, current);
}

void Timeline::wake_at(double time) {
  if (!std::isfinite(time)) return;
  const auto place = std::ranges::lower_bound(wakes_, time);
  if (place == wakes_.end() || *place != time) wakes_.insert(place, time);
}

void Timeline::wake_after(std::vector<double>& delays, double base) {
  for (double delay : delays) wake_at(base + delay);
  delays.clear();
}

void Timeline::drop_due_wakes() {
  wakes_.erase(wakes_.begin(), std::ranges::upper_bound(wakes_, clock_));
}

std::optional<double> Timeline::next_wake() const {
  if (!motion_wait) return wakes_.empty() ? std::nullopt : std::optional(wakes_.front());
  return wakes_.empty() ? motion_wait->deadline : std::min(wakes_.front(), motion_wait->deadline);
}

std::optional<double> Timeline::timer_deadline() const {
  const auto wake = next_wake();
  if (!wake) return std::nullopt;
  // A poll at 10.0 with a wake at 10.005 gives 10.016667, so a wake that is close or overdue
  // cannot fire the timer back to back.
  return std::max(*wake, polled_at_.value_or(clock_) + kShortestTimerGap);
}

std::optional<double> Timeline::unlatch_timer_frame() {
  return std::exchange(latched_at_, std::nullopt);
}

bool Timeline::frame_polled() {
  const auto latched = unlatch_timer_frame();
  // A wake that is due by this step's clock voids the latched poll, so the frame polls again.
  polled_at_ = wake_due(clock_) ? std::nullopt : latched;
  return polled_at_.has_value();
}

}  // namespace weft::runtime
