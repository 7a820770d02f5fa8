#include "base/number.h"

#include <cmath>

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
  int whole = *parse_number<int>(scientific.substr(e + 1)) + 1;

  if (whole <= 0) return sign + "0." + std::string(-whole, '0') + digits;
  if (std::cmp_less(whole, digits.size())) return sign + digits.insert(whole, ".");
  return sign + digits.append(whole - digits.size(), '0');
}

}  // namespace

std::string float_text(double value) {
  return shortest_text(value);
}
std::string float_text(float value) {
  return shortest_text(value);
}

}  // namespace base
