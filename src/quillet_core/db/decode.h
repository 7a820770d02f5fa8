// What the engines' decoders share. Each reading takes the server's text, and gives nothing for
// text it doesn't recognise ("infinity", a zero date), which is then shown as it came.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quillet_core/value.h"

namespace quillet_core::db::decode {

/// "2024-03-09". A year outside 0 to 9999 has its sign, as in ISO 8601: "0044-03-15 BC" is
/// "-0043-03-15", and "12345-01-02" is "+12345-01-02".
std::optional<std::string> iso_date(std::string_view text);
/// "14:05:00.500", followed by "+01:00" if the text has an offset.
std::optional<std::string> iso_time(std::string_view text);
/// "2024-03-09T14:05:00.250"
std::optional<std::string> iso_datetime(std::string_view text);
/// "2024-03-09T14:05:00.123Z". Text without an offset is `local_offset` seconds east of UTC.
std::optional<std::string> iso_instant(std::string_view text, int local_offset = 0);

/// A single-precision number as the double that its fewest digits name: 1.1 rather than the
/// 1.100000023841858 that widening it gives. Its server writes it in those digits and reads them
/// back as the same number, so a cell that holds this shows, compares and saves as the server's.
double single_precision(float number);

/// The last resort: the text itself, or "<geometry>" and the like if it isn't UTF-8.
value::Value text_or_placeholder(std::string_view text, std::string_view type_name);

/// A cell of which at most so many characters of its text form are kept, and the size of the whole
/// text form in bytes when that is longer.
struct Kept {
  value::Value cell;
  std::optional<std::uint64_t> full_size;
};

/// Text, valid UTF-8, kept to its first `chars` characters.
Kept kept_text(std::string_view text, std::size_t chars);
/// Bytes, kept to as many as their text form shows in `chars` characters.
Kept kept_bytes(std::string_view bytes, std::size_t chars);
/// The start of a text without a character that its end cuts in two.
std::string_view whole_characters(std::string_view start);
/// Cuts a decoded cell so; only text and bytes are ever long.
std::optional<std::uint64_t> cut(value::Value& cell, std::size_t chars);

template <class T>
std::optional<value::Value> as_value(std::optional<T> reading) {
  if (!reading) return std::nullopt;
  return value::Value(*std::move(reading));
}

}  // namespace quillet_core::db::decode
