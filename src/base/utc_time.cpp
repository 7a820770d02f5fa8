/*
 * Converts between RFC 3339 text and instants held as seconds since 1970 plus nanoseconds. Parsing
 * checks the shape of the text before it reads numbers, then their ranges, and last takes off the
 * zone's offset. Writing splits the seconds into a day and a second of that day, and appends the
 * fraction that `short_fraction` chose.
 */
#include "base/utc_time.h"

#include <chrono>
#include <ctime>

#include "base/ascii.h"
#include "base/number.h"

namespace base {
namespace {

/// "" for 0, else "." and 3, 6 or 9 digits.
std::string fraction_text(std::uint32_t nanos) {
  auto [digits, value] = short_fraction(nanos);
  std::string text(digits == 0 ? 0 : digits + 1, '.');
  // Filled from the right, which keeps leading zeros: 50'000'000 nanoseconds are 3 digits of value
  // 50, written ".050".
  for (; digits > 0; value /= 10) text[digits--] = static_cast<char>('0' + value % 10);
  return text;
}

// In a pattern, '0' stands for any digit.
bool has_shape(std::string_view text, std::string_view pattern) {
  if (text.size() != pattern.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (pattern[i] == '0' ? !ascii::is_digit(text[i]) : text[i] != pattern[i]) return false;
  }
  return true;
}

// The caller must have checked with `has_shape` that these are digits, because the result is
// dereferenced unchecked.
int field(std::string_view text, std::size_t at, std::size_t size = 2) {
  return *parse_number<int>(text.substr(at, size));
}

std::optional<int> offset_seconds(std::string_view zone) {
  if (zone == "Z" || zone == "z") return 0;
  if (!has_shape(zone, "+00:00") && !has_shape(zone, "-00:00")) return std::nullopt;
  if (field(zone, 1) > 23 || field(zone, 4) > 59) return std::nullopt;
  return (zone[0] == '-' ? -60 : 60) * (field(zone, 1) * 60 + field(zone, 4));
}

}  // namespace

UtcTime UtcTime::now() {
  std::timespec time{};
  std::timespec_get(&time, TIME_UTC);
  return {time.tv_sec, static_cast<std::uint32_t>(time.tv_nsec)};
}

std::optional<UtcTime> UtcTime::parse(std::string_view text) {
  // The 19 characters of date and time need at least one more for the zone, which also makes
  // `text[19]` valid below.
  if (text.size() < 20 || !has_shape(text.substr(0, 10), "0000-00-00") ||
      !std::string_view("Tt ").contains(text[10]) || !has_shape(text.substr(11, 8), "00:00:00")) {
    return std::nullopt;
  }
  auto date = std::chrono::year(field(text, 0, 4)) / field(text, 5) / field(text, 8);
  int hour = field(text, 11), minute = field(text, 14), second = field(text, 17);
  // A leap second, 60, is accepted and counts into the next minute: 23:59:60 is the same instant
  // as 00:00:00 of the next day.
  if (!date.ok() || hour > 23 || minute > 59 || second > 60) return std::nullopt;

  UtcTime time;
  std::size_t at = 19;
  if (text[at] == '.') {
    // The first digit is worth 100'000'000 nanoseconds, so ".5" gives 500'000'000. After nine
    // digits the weight is 0, and further ones are read but add nothing.
    std::uint32_t weight = 100'000'000;
    for (++at; at < text.size() && ascii::is_digit(text[at]); ++at, weight /= 10) {
      time.nanos += (text[at] - '0') * weight;
    }
    if (at == 20) return std::nullopt;
  }
  auto offset = offset_seconds(text.substr(at));
  if (!offset) return std::nullopt;
  std::int64_t days = std::chrono::sys_days(date).time_since_epoch().count();
  // Local time is ahead of UTC by the offset: 15:05 at "+01:00" is 14:05 UTC.
  time.seconds = days * 86400 + hour * 3600 + minute * 60 + second - *offset;
  return time;
}

// Written by hand where the year has four digits, since a record of every agent call carries one.
std::string UtcTime::text() const {
  using namespace std::chrono;
  // Rounds down for times before 1970 too, where plain division would round towards zero: second
  // -1 is day -1, and `of_day` is then 86399, or 23:59:59.
  const std::int64_t day = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  // 0000-01-01 and 9999-12-31.
  if (day < -719'528 || day > 2'932'896) {
    return format("%04Y-%m-%dT%H:%M:%S") + fraction_text(nanos) + 'Z';
  }
  const year_month_day date{sys_days{days{day}}};
  const auto of_day = static_cast<unsigned>(seconds - day * 86400);
  std::string text = "0000-00-00T00:00:00";
  const auto put = [&](std::size_t at, std::size_t width, unsigned value) {
    // Adds each digit to the '0' already in the template, last digit first, so every position may
    // be put only once.
    for (std::size_t digit = width; digit-- > 0; value /= 10) text[at + digit] += value % 10;
  };
  put(0, 4, static_cast<unsigned>(static_cast<int>(date.year())));
  put(5, 2, static_cast<unsigned>(date.month()));
  put(8, 2, static_cast<unsigned>(date.day()));
  put(11, 2, of_day / 3600);
  put(14, 2, of_day / 60 % 60);
  put(17, 2, of_day % 60);
  return text + fraction_text(nanos) + 'Z';
}

std::string UtcTime::format(const char* pattern) const {
  std::time_t time = seconds;
  std::tm fields{};
  gmtime_r(&time, &fields);
  char buffer[128];
  // `strftime` gives 0 when the result doesn't fit the buffer, and the text is then empty.
  return {buffer, std::strftime(buffer, sizeof buffer, pattern, &fields)};
}

ShortFraction short_fraction(std::uint32_t nanos) {
  if (nanos == 0) return {};
  if (nanos % 1'000'000 == 0) return {3, nanos / 1'000'000};
  if (nanos % 1000 == 0) return {6, nanos / 1000};
  return {9, nanos};
}

}  // namespace base
