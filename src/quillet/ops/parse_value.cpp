#include "quillet/ops/parse_value.h"

#include <cmath>

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"

namespace quillet::ops {
namespace {

using quillet_core::value::Bytes;
using quillet_core::value::Value;

// An exact column would otherwise store a number that was never typed: past fifteen digits the
// nearest double need not name the same decimal, whatever its shortest text says.
bool carries_digits(double value, std::string_view typed) {
  return !std::isfinite(value) ||
         (base::significant_digits(typed).size() <= 15 && base::names_decimal(value, typed));
}

std::optional<Value> parse_bool(std::string_view text) {
  const std::string word = base::ascii::to_lower(text);
  if (word == "t" || word == "1" || word == "true" || word == "yes") return true;
  if (word == "f" || word == "0" || word == "false" || word == "no") return false;
  return std::nullopt;
}

std::optional<Value> parse_bytes(std::string_view text) {
  if (!text.starts_with("\\x") || text.size() % 2 != 0) return std::nullopt;
  Bytes bytes;
  for (std::size_t at = 2; at < text.size(); at += 2) {
    const int high = base::ascii::hex_value(text[at]), low = base::ascii::hex_value(text[at + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes.data += static_cast<char>(high << 4 | low);
  }
  return bytes;
}

std::optional<Value> parse_as(std::string_view text, std::string_view type) {
  if (type.contains("int") || type == "serial" || type == "bigserial")
    return base::parse_number<std::int64_t>(text);
  const bool is_exact = type.contains("numeric") || type.contains("decimal");
  if (is_exact || type.contains("real") || type.contains("double") || type.contains("float")) {
    // A number that a double can't name goes as typed, so that the read-back of the save is
    // asked about what was typed, not about the double that stands for it.
    const auto number = text.contains('(') ? std::nullopt : base::parse_number<double>(text);
    const bool named =
        number && (is_exact ? carries_digits(*number, text) : base::names_decimal(*number, text));
    return named ? number : std::nullopt;
  }
  if (type.starts_with("bool")) return parse_bool(text);
  if (type == "bytea" || type.contains("blob") || type.contains("binary")) return parse_bytes(text);
  return std::nullopt;
}

}  // namespace

Value parse_value(std::string_view text, std::string_view declared_type) {
  if (text == "NULL") return {};
  const std::string type = base::ascii::to_lower(declared_type);
  // Its labels could spell any of the type names.
  const bool is_enumeration = type.starts_with("enum(") || type.starts_with("set(");
  const auto value = is_enumeration ? std::nullopt : parse_as(base::utf8::trim(text), type);
  return value ? *value : std::string(text);
}

}  // namespace quillet::ops
