/*
 * Rewrites the date and time text of a database as ISO 8601, and shortens cell values to a
 * character limit. The `iso_` functions share one path: a `Moment` consumes the text field by
 * field, the caller checks that nothing is left over, and the fields are then appended to a fixed
 * buffer. Text that doesn't fit the expected form gives nullopt instead of a partial result. The
 * cutting functions return the part kept, with the full size only if something was dropped.
 */
#include "quillet_core/db/decode.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "base/ascii.h"
#include "base/fatal.h"
#include "base/number.h"
#include "base/utc_time.h"
#include "base/utf8.h"

namespace quillet_core::db::decode {
namespace {

/// Where a moment is written without allocating, since rows of dates are decoded by the thousand.
/// The readers take at most nine digits a field, so nothing written is longer than 80; more would
/// be a bug in them.
class Written {
 public:
  void operator+=(char c) { append(&c, 1); }
  void append(const char* digits, std::size_t count) {
    base::require(count <= text_.size() - size_, "a moment's text outgrew its buffer");
    std::copy_n(digits, count, text_.begin() + size_);
    size_ += count;
  }
  std::string text() const { return {text_.data(), size_}; }

 private:
  std::array<char, 96> text_;
  std::size_t size_ = 0;
};

/// Reads "[2024-03-09][ 14:05:00[.25][+01[:30[:15]]]][ BC]" piece by piece.
class Moment {
 public:
  // The suffix comes off first, so that `at_end` can hold once the last field is read.
  explicit Moment(std::string_view text) : rest_(text), before_christ_(text.ends_with(" BC")) {
    if (before_christ_) rest_.remove_suffix(3);
  }

  bool at_end() const { return rest_.empty(); }

  bool skip(char expected) {
    if (!rest_.starts_with(expected)) return false;
    rest_.remove_prefix(1);
    return true;
  }

  // Years have four digits or more. ISO 8601 counts them through a year 0, which is 1 BC.
  bool read_date() {
    const std::size_t before = rest_.size();
    // The size difference counts the digits read, so "24-03-09" is refused. A year of ten digits
    // fails too, since its last digit stands where the dash must be.
    if (!number(year_) || before - rest_.size() < 4) return false;
    if (before_christ_) {
      if (year_ == 0) return false;
      // 1 BC becomes 0 and 44 BC becomes -43.
      year_ = 1 - year_;
    }
    // A zero month or day, as in "2024-00-00", is no ISO date and makes the read fail.
    return skip('-') && number(month_) && skip('-') && number(day_) && month_ > 0 && day_ > 0;
  }

  bool read_time() {
    if (!(number(hour_) && skip(':') && number(minute_) && skip(':') && number(second_))) {
      return false;
    }
    if (skip('.')) {
      const std::size_t before = rest_.size();
      if (!number(nanos_)) return false;
      // Scales the fraction to nanoseconds by its digit count: ".25" reads as 25 with two digits,
      // and seven more tens make 250000000.
      for (std::size_t digits = before - rest_.size(); digits < 9; ++digits) nanos_ *= 10;
    }
    // Reports no failure itself: whatever it can't read stays in `rest_`, where the caller's
    // `at_end` finds it.
    read_offset();
    return hour_ < 24;
  }

  bool read_date_and_time() { return read_date() && skip(' ') && read_time(); }

  void move_to_utc(int local_offset) {
    // An offset in the text wins over the caller's.
    const int offset = offset_.value_or(local_offset);
    if (offset == 0) return;
    // The whole offset goes into the seconds, which may leave their range: 2024-03-01 00:30:00+01
    // gets -3600 seconds and normalises to 2024-02-29 23:30:00. The nanoseconds need no change, as
    // offsets are whole seconds.
    std::tm fields{.tm_sec = second_ - offset,
                   .tm_min = minute_,
                   .tm_hour = hour_,
                   .tm_mday = day_,
                   .tm_mon = month_ - 1,
                   .tm_year = year_ - 1900};
    timegm(&fields);  // Normalises the fields.
    year_ = fields.tm_year + 1900;
    month_ = fields.tm_mon + 1;
    day_ = fields.tm_mday;
    hour_ = fields.tm_hour;
    minute_ = fields.tm_min;
    second_ = fields.tm_sec;
  }

  void append_date(Written& text) const {
    // Years outside 0 to 9999 carry a sign: 44 BC is written "-0043", and the year 12024 "+12024".
    if (year_ < 0 || year_ > 9999) text += year_ < 0 ? '-' : '+';
    append_padded(text, std::abs(year_), 4);
    text += '-';
    append_padded(text, month_, 2);
    text += '-';
    append_padded(text, day_, 2);
  }

  void append_time(Written& text) const {
    append_padded(text, hour_, 2);
    text += ':';
    append_padded(text, minute_, 2);
    text += ':';
    append_padded(text, second_, 2);
    const auto [digits, value] = base::short_fraction(static_cast<std::uint32_t>(nanos_));
    if (digits == 0) return;
    text += '.';
    // Padding to `digits` keeps the fraction's leading zeros: a value of 5 with three digits is
    // ".005".
    append_padded(text, static_cast<int>(value), digits);
  }

  void append_offset(Written& text) const {
    if (!offset_) return;
    // Splits the magnitude, with the sign already apart: -19800 gives "-05:30".
    const int seconds = std::abs(*offset_);
    text += *offset_ < 0 ? '-' : '+';
    append_padded(text, seconds / 3600, 2);
    text += ':';
    append_padded(text, seconds / 60 % 60, 2);
    if (seconds % 60 == 0) return;
    text += ':';
    append_padded(text, seconds % 60, 2);
  }

 private:
  /// Digits are written from the last, into place.
  static void append_padded(Written& text, int number, int width) {
    // Ten digits hold the largest int. The number must not be negative, so callers write the sign
    // themselves.
    char digits[10];
    char* const end = std::end(digits);
    char* first = end;
    // The width is a minimum: 7 at width 2 gives "07", while a longer number keeps all its digits.
    for (; number > 0 || end - first < width; number /= 10) *--first = char('0' + number % 10);
    text.append(first, static_cast<std::size_t>(end - first));
  }

  bool number(int& out) {
    std::size_t digits = 0;
    // Nine digits can't overflow an int. A tenth stays in `rest_` and fails the caller's next
    // check.
    for (out = 0; digits < 9 && digits < rest_.size() && base::ascii::is_digit(rest_[digits]);) {
      out = out * 10 + (rest_[digits++] - '0');
    }
    rest_.remove_prefix(digits);
    return digits > 0;
  }

  void read_offset() {
    const int sign = skip('+') ? 1 : skip('-') ? -1 : 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    if (sign == 0 || !number(hours)) return;
    if (skip(':') && number(minutes) && skip(':')) number(seconds);
    // The remainders keep the products within an int, since each field may have nine digits.
    // "-05:30" gives -(18000 + 1800) = -19800.
    offset_ = sign * (hours % 100 * 3600 + minutes % 100 * 60 + seconds % 100);
  }

  std::string_view rest_;
  bool before_christ_;
  int year_ = 0, month_ = 0, day_ = 0;
  int hour_ = 0, minute_ = 0, second_ = 0, nanos_ = 0;
  /// Seconds east of UTC.
  std::optional<int> offset_;
};

}  // namespace

double single_precision(float number) {
  if (!std::isfinite(number)) return number;
  // Goes through decimal text because widening keeps the float's binary error: where the text
  // reads 0.1, the result is 0.1 and not 0.10000000149011612.
  return base::parse_number<double>(base::float_text(number)).value_or(number);
}

std::optional<std::string> iso_date(std::string_view text) {
  Moment moment(text);
  if (!moment.read_date() || !moment.at_end()) return std::nullopt;
  Written date;
  moment.append_date(date);
  return date.text();
}

std::optional<std::string> iso_time(std::string_view text) {
  Moment moment(text);
  if (!moment.read_time() || !moment.at_end()) return std::nullopt;
  Written time;
  moment.append_time(time);
  // The time stays local and keeps its offset: "14:05:00+01" becomes "14:05:00+01:00".
  moment.append_offset(time);
  return time.text();
}

// The fields are written as read, with no zone and no shift.
std::optional<std::string> iso_datetime(std::string_view text) {
  Moment moment(text);
  if (!moment.read_date_and_time() || !moment.at_end()) return std::nullopt;
  Written datetime;
  moment.append_date(datetime);
  datetime += 'T';
  moment.append_time(datetime);
  return datetime.text();
}

std::optional<std::string> iso_instant(std::string_view text, int local_offset) {
  Moment moment(text);
  if (!moment.read_date_and_time() || !moment.at_end()) return std::nullopt;
  // Must come before the date is written, as the shift can change the day: "2024-03-09 00:30:00"
  // with a local offset of 3600 becomes "2024-03-08T23:30:00Z".
  moment.move_to_utc(local_offset);
  Written instant;
  moment.append_date(instant);
  instant += 'T';
  moment.append_time(instant);
  instant += 'Z';
  return instant.text();
}

// Bytes that aren't UTF-8 are replaced whole by the type's name, such as "<blob>" for BLOB.
value::Value text_or_placeholder(std::string_view text, std::string_view type_name) {
  if (base::utf8::is_valid(text)) return std::string(text);
  return '<' + base::ascii::to_lower(type_name) + '>';
}

Kept kept_text(std::string_view text, std::size_t chars) {
  // A character takes at least one byte, so only a text longer in bytes can be cut.
  if (text.size() <= chars) return {std::string(text), std::nullopt};
  const std::string_view start = base::utf8::prefix(text, chars);
  if (start.size() == text.size()) return {std::string(text), std::nullopt};
  // The limit counts characters, but the full size is in bytes.
  return {std::string(start), text.size()};
}

Kept kept_bytes(std::string_view bytes, std::size_t chars) {
  // "\x" and two digits a byte.
  const std::uint64_t text_size = 2 + 2 * std::uint64_t{bytes.size()};
  if (text_size <= chars) return {value::Bytes{std::string(bytes)}, std::nullopt};
  // Ten bytes take 22 characters as text, so a limit of 12 keeps (12 - 2) / 2 = 5 of them and
  // reports 22. A limit below 2 is caught first, as the unsigned subtraction would wrap.
  const std::size_t shown = chars < 2 ? 0 : (chars - 2) / 2;
  return {value::Bytes{std::string(bytes.substr(0, shown))}, text_size};
}

// Drops a last character whose bytes are not all there, for text cut at an arbitrary byte.
std::string_view whole_characters(std::string_view start) {
  if (start.empty()) return start;
  std::size_t lead = start.size() - 1;
  // Steps back over continuation bytes to the lead byte, at most three, as a UTF-8 character has
  // no more than four bytes.
  while (lead > 0 && start.size() - lead < 4 &&
         (static_cast<unsigned char>(start[lead]) & 0xC0) == 0x80)
    --lead;
  const auto first = static_cast<unsigned char>(start[lead]);
  const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
  // For "a" followed by E2 82, the lead is at 1 and needs three bytes, but the size is 3, so only
  // "a" remains.
  return lead + length > start.size() ? start.substr(0, lead) : start;
}

// Shortens the cell in place and returns its full size, or nullopt if it was left alone, as values
// other than text and bytes always are.
std::optional<std::uint64_t> cut(value::Value& cell, std::size_t chars) {
  Kept kept;
  if (const auto* text = cell.get_if<std::string>()) {
    // Spares text that surely fits the copy that `kept_text` makes.
    if (text->size() <= chars) return std::nullopt;
    kept = kept_text(*text, chars);
  } else if (const auto* bytes = cell.get_if<value::Bytes>()) {
    kept = kept_bytes(bytes->data, chars);
  } else {
    return std::nullopt;
  }
  // `kept` owns its copy, so the cell it was read from can be overwritten. Only `kept.cell` is
  // moved from, and the size stays readable.
  if (kept.full_size) cell = std::move(kept.cell);
  return kept.full_size;
}

}  // namespace quillet_core::db::decode
