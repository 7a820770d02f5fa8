#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

/// An instant on the wall clock. For measuring durations use the steady clock instead.
struct UtcTime {
  std::int64_t seconds = 0;  ///< Since 1970-01-01T00:00:00Z.
  std::uint32_t nanos = 0;

  static UtcTime now();

  /// Reads RFC 3339 with any offset, such as "2024-03-09T15:05:00.5+01:00".
  static std::optional<UtcTime> parse(std::string_view text);

  /// RFC 3339 with "Z", and with 0, 3, 6 or 9 fraction digits as the value needs.
  std::string text() const;

  /// The UTC date and time in a `strftime` pattern.
  std::string format(const char* pattern) const;

  friend auto operator<=>(const UtcTime&, const UtcTime&) = default;
};

/// A fraction of a second in as few of 3, 6 or 9 digits as hold it exactly, or in none for 0:
/// 250'000'000 nanoseconds are the 3 digits 250.
struct ShortFraction {
  int digits = 0;
  std::uint32_t value = 0;
};
ShortFraction short_fraction(std::uint32_t nanos);

}  // namespace base
