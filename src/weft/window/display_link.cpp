/*
 * Decides when to draw from the pending tick, the time the last frame was meant for and the time
 * of the last present. tick leaves a target, and next_frame takes it. Without a usable target, a
 * frame waits or is drawn at once.
 */
#include "weft/window/display_link.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number.h"

namespace weft::window {

bool DisplayLink::tick(double target, double period) {
  // A period that is unusable leaves the earlier one in force.
  if (std::isfinite(period) && period > 0)
    period_ns_ = base::saturate_cast<std::int64_t>(std::round(period * 1e9));
  return !std::exchange(pending_, target).has_value();
}

DisplayLink::Next DisplayLink::next_frame(double now) {
  using enum Next::Kind;
  if (!running_) {
    running_ = true;
    switch_ticks_(true);
  }
  const std::optional<double> target = std::exchange(pending_, std::nullopt);
  // At the initial period of about 16.67 ms, a target less than 12.5 ms after the last frame's is
  // not drawn for.
  const bool spaced = target && (!last_frame_ || *target - *last_frame_ >= of_period(3, 4));
  const bool rested = !last_present_ || now - *last_present_ >= of_period(1, 2);
  if (spaced && *target > now && rested) {
    last_frame_ = target;
    return {Target, *target};
  }
  if (last_frame_ && *last_frame_ > now) return {Wait};
  if (last_present_ && now - *last_present_ < of_period(3, 2)) return {Wait};
  last_frame_ = now;
  return {Now, now};
}

bool DisplayLink::defers_start(double now) const {
  if (running_ || (last_frame_ && *last_frame_ > now)) return false;
  return !last_present_ || now - *last_present_ >= of_period(3, 2);
}

void DisplayLink::stop() {
  pending_.reset();
  // Ticks are switched off once, however often this is called.
  if (!std::exchange(running_, false)) return;
  switch_ticks_(false);
}

double DisplayLink::overdue() const {
  constexpr std::int64_t kLatePeriods = 4;
  return std::max(last_frame_.value_or(0), last_present_.value_or(0)) + of_period(kLatePeriods, 1);
}

double DisplayLink::refresh_hz() const {
  return 1 / period();
}

double DisplayLink::tick_after(double time) const {
  return time + period();
}

}  // namespace weft::window
