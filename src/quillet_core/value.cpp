/*
 * Gives cells their text form, in which a null cell has no text at all and so stays distinct from
 * an empty string.
 */
#include "quillet_core/value.h"

#include <cmath>

#include "base/ascii.h"
#include "base/number.h"
#include "base/overloaded.h"

namespace quillet_core::value {

std::string number_text(double number) {
  // Both special cases are spelt out here, so float_text gets finite numbers only.
  if (std::isnan(number)) return "NaN";
  if (std::isinf(number)) return number < 0 ? "-Inf" : "Inf";
  return base::float_text(number);
}

std::optional<std::string> Value::display() const {
  using Text = std::optional<std::string>;
  // Each branch names Text as its result because std::visit needs one return type for all.
  return std::visit(
      base::Overloaded{
          [](Null) -> Text { return std::nullopt; },
          [](bool flag) -> Text { return flag ? "true" : "false"; },
          [](std::int64_t number) -> Text { return std::to_string(number); },
          [](double number) -> Text { return number_text(number); },
          [](const std::string& text) -> Text { return text; },
          [](const Bytes& bytes) -> Text { return "\\x" + base::ascii::to_hex(bytes.data); },
      },
      *this);
}

}  // namespace quillet_core::value
