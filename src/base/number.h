#pragma once

#include <charconv>
#include <concepts>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace base {

/// The shortest decimal text that reads back as the same value, never with an exponent: "2", "0.5",
/// "-0", "NaN", "inf".
std::string float_text(double value);
std::string float_text(float value);

/// The digits of a decimal before its exponent, without its leading and trailing zeros: "0.0250"
/// has "25".
std::string significant_digits(std::string_view number);
/// Whether the shortest text of `value` has the significant digits that the decimal `text` writes,
/// so that a number read from `text` into it shows again as typed: past fifteen or so digits, and
/// past about seven in single precision, the nearest binary number names another decimal.
bool names_decimal(double value, std::string_view text);
bool names_decimal(float value, std::string_view text);

/// Reads all of `text` as a number, with an optional leading "+". White space, trailing characters
/// and values out of range give nothing. Floats also read "inf" and "nan".
template <class Number>
std::optional<Number> parse_number(std::string_view text) {
  if (text.starts_with('+') && !text.starts_with("+-")) text.remove_prefix(1);
  Number value{};
  const char* end = text.data() + text.size();
  auto [stop, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

/// Converts to an integer type, clamping to its range. Fractions are cut off and NaN gives 0.
template <std::integral To, class From>
constexpr To saturate_cast(From value) {
  constexpr To least = std::numeric_limits<To>::min();
  constexpr To most = std::numeric_limits<To>::max();
  if constexpr (std::floating_point<From>) {
    if (value != value) return 0;
    if (value <= static_cast<From>(least)) return least;
    if (value >= static_cast<From>(most)) return most;
  } else {
    if (std::cmp_less(value, least)) return least;
    if (std::cmp_greater(value, most)) return most;
  }
  return static_cast<To>(value);
}

}  // namespace base
