/*
 * Turns the distance between two times into a unit and a whole count, and that into short or
 * spoken words. One table of steps picks the unit both for the age shown now and for the moment it
 * next changes, so the two agree. Both texts start from the same unit and count and differ only in
 * wording.
 */
#include "quillet/ops/ages.h"

#include <array>
#include <utility>

#include <fmt/core.h>

namespace quillet::ops {
namespace {

using Unit = ShownAge::Unit;

/// Each unit holds from its first second to the next one's, and counts in steps of its length.
struct Step {
  Unit unit;
  std::int64_t from, length;
};
// Ordered by rising `from`, as the lookup keeps the last step that the age has reached: 3700
// passes Minutes and ends at Hours. The first step reaches down to INT64_MIN, so negative ages
// find it too.
constexpr std::array steps{Step{Unit::JustNow, INT64_MIN, 5}, Step{Unit::Seconds, 5, 1},
                           Step{Unit::Minutes, 60, 60}, Step{Unit::Hours, 3600, 3600},
                           Step{Unit::Days, 86400, 86400}};

const Step& step_of(std::int64_t age) {
  const Step* found = &steps.front();
  for (const Step& step : steps) {
    if (age >= step.from) found = &step;
  }
  return *found;
}

}  // namespace

ShownAge shown_age(base::UtcTime then, base::UtcTime now) {
  const std::int64_t age = now.seconds - then.seconds;
  const Step& step = step_of(age);
  if (step.unit == Unit::JustNow) return {};
  return {step.unit, age / step.length};
}

double seconds_until_shown_age_changes(base::UtcTime then, base::UtcTime now) {
  const std::int64_t age = now.seconds - then.seconds;
  const Step& step = step_of(age);
  // Every unit's first second is a whole number of the unit before it.
  const std::int64_t next =
      step.unit == Unit::JustNow ? steps[1].from : age - age % step.length + step.length;
  // At an age of 130 the next change comes at 130 - 10 + 60 = 180, so in 50 seconds, less the part
  // of the current second that has already passed.
  return static_cast<double>(next - age) - now.nanos / 1e9;
}

std::string age_text(base::UtcTime then, base::UtcTime now) {
  const ShownAge age = shown_age(then, now);
  switch (age.unit) {
    case Unit::JustNow: return "just now";
    case Unit::Seconds: return fmt::format("{}s ago", age.count);
    case Unit::Minutes: return fmt::format("{}m ago", age.count);
    case Unit::Hours: return fmt::format("{}h ago", age.count);
    case Unit::Days: return fmt::format("{}d ago", age.count);
  }
  std::unreachable();
}

std::string spoken_age_text(base::UtcTime then, base::UtcTime now) {
  const ShownAge age = shown_age(then, now);
  const auto counted = [&](const char* unit) {
    return fmt::format("{} {}{} ago", age.count, unit, age.count == 1 ? "" : "s");
  };
  switch (age.unit) {
    case Unit::JustNow:
    case Unit::Seconds: return "less than a minute ago";
    case Unit::Minutes: return counted("minute");
    case Unit::Hours: return counted("hour");
    case Unit::Days: return counted("day");
  }
  std::unreachable();
}

}  // namespace quillet::ops
