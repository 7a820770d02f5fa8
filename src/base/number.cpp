/*
 * Writes floating-point values as their shortest decimal text without an exponent, and compares
 * numbers by their significant digits alone. `names_decimal` puts both the typed text and the
 * value's own text through `significant_digits`, so sign, point and exponent don't count.
 */
#include "base/number.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "base/ascii.h"

namespace base {
namespace {

// Fixed notation would print a large value's exact digits, so the shortest ones are laid out here.
template <class Float>
std::string shortest_text(Float value) {
  if (std::isnan(value)) return "NaN";
  std::string sign = std::signbit(value) ? "-" : "";
  if (std::isinf(value)) return sign + "inf";

  char buffer[32];
  char* end =
      std::to_chars(buffer, std::end(buffer), std::abs(value), std::chars_format::scientific).ptr;
  std::string_view scientific(buffer, end);
  std::size_t e = scientific.find('e');
  std::string digits(scientific.substr(0, e));
  std::erase(digits, '.');
  // The exponent has a sign, as in "e+02", and `parse_number` accepts the plus. `whole` counts the
  // digits before the point: 1.5e+02 gives "15" and 3.
  int whole = *parse_number<int>(scientific.substr(e + 1)) + 1;

  // 2.5e-02 has the digits "25" and `whole` -1, which gives "0.025"; 1.25e+01 becomes "12.5", and
  // 1.5e+02 is padded to "150".
  if (whole <= 0) return sign + "0." + std::string(-whole, '0') + digits;
  if (std::cmp_less(whole, digits.size())) return sign + digits.insert(whole, ".");
  return sign + digits.append(whole - digits.size(), '0');
}

template <class Float>
bool names(Float value, std::string_view text) {
  if (!std::isfinite(value)) return true;
  return significant_digits(text) == significant_digits(shortest_text(value));
}

}  // namespace

std::string significant_digits(std::string_view number) {
  std::string digits(number.substr(0, number.find_first_of("eE")));
  std::erase_if(digits, std::not_fn(ascii::is_digit));
  // When all digits are zeros the search gives npos, and npos + 1 wraps to 0, so zero ends up with
  // no digits.
  digits.erase(digits.find_last_not_of('0') + 1);
  return digits.erase(0, digits.find_first_not_of('0'));
}

bool names_decimal(double value, std::string_view text) {
  return names(value, text);
}
bool names_decimal(float value, std::string_view text) {
  return names(value, text);
}

std::string float_text(double value) {
  return shortest_text(value);
}
std::string float_text(float value) {
  return shortest_text(value);
}

}  // namespace base
