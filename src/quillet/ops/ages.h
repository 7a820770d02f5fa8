// How old something is, in the steps the window tells it and in its words, which the ticks change
// only when they would read otherwise.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "base/utc_time.h"
#include "quillet/state/agents.h"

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

/// "just now", "42s ago", "5m ago", "3h ago", "2d ago".
std::string age_text(base::UtcTime then, base::UtcTime now);
/// The same in words, by the minute at the finest: "less than a minute ago", "5 minutes ago", so
/// that what is read out changes no more often than a listener needs.
std::string spoken_age_text(base::UtcTime then, base::UtcTime now);

/// Sets the text of each thing to `before` and the thing's age at `now`, and keeps no text for a
/// thing that is gone. Answers the seconds until one of the texts changes; infinity for none.
template <class Thing>
double tell_ages(state::AgeTexts& texts, const std::vector<Thing>& things,
                 base::UtcTime Thing::* when, std::string_view before, base::UtcTime now) {
  std::erase_if(texts, [&](const auto& entry) {
    return std::ranges::count(things, entry.first, &Thing::id) == 0;
  });
  double wait = std::numeric_limits<double>::infinity();
  for (const Thing& thing : things) {
    texts[thing.id].set(std::string(before) + age_text(thing.*when, now));
    wait = std::min(wait, seconds_until_shown_age_changes(thing.*when, now));
  }
  return wait;
}

}  // namespace quillet::ops
