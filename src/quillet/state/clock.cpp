/*
 * Advances the window's clock along with its calendar time, and converts calendar times to local
 * ones.
 */
#include "quillet/state/clock.h"

#include <cmath>

#include "base/number.h"

namespace quillet::state {

void Clock::advance(double now) {
  now_ = now;
  if (system_calendar_) {
    wall_ = base::UtcTime::now();
    return;
  }
  const double whole = std::floor(now);
  // The sum can pass a second: 900,000,000 nanos at the start and `now` 2.25 give 1,150,000,000,
  // so the seconds grow by 3.
  const auto nanos = start_.nanos + base::saturate_cast<std::int64_t>((now - whole) * 1e9);
  wall_ = {start_.seconds + base::saturate_cast<std::int64_t>(whole) + nanos / 1'000'000'000,
           static_cast<std::uint32_t>(nanos % 1'000'000'000)};
}

std::tm Clock::local(base::UtcTime time) const {
  const std::time_t seconds = time.seconds;
  std::tm local{};
  localtime_r(&seconds, &local);
  return local;
}

}  // namespace quillet::state
