// How old something is, in the steps the window tells it: the views word it, and the ticks wake the
// window only when those words would change.
#pragma once

#include <cstdint>

#include "base/utc_time.h"

namespace quillet::ops {

struct ShownAge {
  enum class Unit : std::uint8_t { JustNow, Seconds, Minutes, Hours, Days };

  Unit unit = Unit::JustNow;
  /// Whole units; 0 for `JustNow`.
  std::int64_t count = 0;
};

/// The age of `then` at `now`, counted in whole seconds of both. A time ahead of `now` is just now.
ShownAge shown_age(base::UtcTime then, base::UtcTime now);

/// Seconds from `now` until `shown_age(then, ...)` changes; always above 0.
double seconds_until_shown_age_changes(base::UtcTime then, base::UtcTime now);

}  // namespace quillet::ops
