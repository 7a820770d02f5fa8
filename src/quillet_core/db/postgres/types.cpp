#include "quillet_core/db/postgres/types.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/ascii.h"
#include "base/number.h"
#include "base/utf8.h"
#include "quillet_core/db/decode.h"
#include "quillet_core/json_text.h"

namespace quillet_core::db::postgres {
namespace {

using decode::as_value;
using value::Value;
using Reading = std::optional<Value>;

Reading as_it_is(std::string_view) {
  return std::nullopt;
}
Reading boolean(std::string_view text) {
  return Value(text == "t");
}
Reading integer(std::string_view text) {
  return as_value(base::parse_number<std::int64_t>(text));
}
// Infinities and NaN keep the server's words, which JSON has no number for.
Reading float8(std::string_view text) {
  const std::optional<double> number = base::parse_number<double>(text);
  return number && !std::isfinite(*number) ? Value(std::string(text)) : as_value(number);
}
Reading float4(std::string_view text) {
  const std::optional<float> number = base::parse_number<float>(text);
  if (!number) return std::nullopt;
  return std::isfinite(*number) ? Value(decode::single_precision(*number))
                                : Value(std::string(text));
}
Reading date(std::string_view text) {
  return as_value(decode::iso_date(text));
}
Reading time_of_day(std::string_view text) {
  return as_value(decode::iso_time(text));
}
Reading timestamp(std::string_view text) {
  return as_value(decode::iso_datetime(text));
}
Reading instant(std::string_view text) {
  return as_value(decode::iso_instant(text));
}

Reading bytea(std::string_view text) {
  if (!text.starts_with("\\x")) return std::nullopt;
  value::Bytes bytes;
  bytes.data.reserve(text.size() / 2);
  for (std::size_t i = 2; i + 1 < text.size(); i += 2) {
    bytes.data += static_cast<char>(base::ascii::hex_value(text[i]) * 16 +
                                    base::ascii::hex_value(text[i + 1]));
  }
  return bytes;
}

/// "$1,234.56" as "1234.56", whatever the currency sign and separators: the server writes the
/// amount in hundredths, two digits after the separator. A currency with another number of
/// digits keeps the server's text, since reading it in hundredths would show another amount.
Reading money(std::string_view text) {
  const std::size_t last = text.find_last_of("0123456789");
  if (last == std::string_view::npos || last < 3) return std::nullopt;
  const bool two_after_separator = base::ascii::is_digit(text[last - 1]) &&
                                   !base::ascii::is_digit(text[last - 2]) &&
                                   base::ascii::is_digit(text[last - 3]);
  if (!two_after_separator) return std::nullopt;
  std::uint64_t hundredths = 0;
  for (char c : text) {
    if (!base::ascii::is_digit(c)) continue;
    if (hundredths > (UINT64_MAX - 9) / 10) return std::nullopt;
    hundredths = hundredths * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const bool negative = text.contains('-') || text.starts_with('(');
  return fmt::format("{}{}.{:02}", negative ? "-" : "", hundredths / 100, hundredths % 100);
}

/// The server writes a high byte as an octal escape, such as `\303`, since version 15, which it
/// also reads back as that byte, and as the bare byte before, which is no text of its own: a cell
/// shows the escape for both. The zero byte, which is how the type holds an empty text, it writes
/// as nothing.
Reading single_byte(std::string_view text) {
  if (text.size() != 1 || static_cast<unsigned char>(text[0]) < 0x80) return std::nullopt;
  return fmt::format("\\{:03o}", static_cast<unsigned char>(text[0]));
}

/// How an array of a type is shown.
enum class InArrays { ServersText, JsonScalars, JsonDocuments };

}  // namespace

struct ColumnDecoder::Type {
  std::string_view name;
  std::uint32_t oid;
  std::uint32_t array_oid;
  Reading (*read)(std::string_view);
  InArrays in_arrays = InArrays::ServersText;
};

namespace {

using Type = ColumnDecoder::Type;

constexpr Type types[] = {
    {"BOOL", 16, 1000, boolean, InArrays::JsonScalars},
    {"INT2", 21, 1005, integer, InArrays::JsonScalars},
    {"INT4", 23, 1007, integer, InArrays::JsonScalars},
    {"INT8", 20, 1016, integer, InArrays::JsonScalars},
    {"FLOAT4", 700, 1021, float4, InArrays::JsonScalars},
    {"FLOAT8", 701, 1022, float8, InArrays::JsonScalars},
    {"NUMERIC", 1700, 1231, as_it_is, InArrays::JsonScalars},
    {"TEXT", 25, 1009, as_it_is, InArrays::JsonScalars},
    {"VARCHAR", 1043, 1015, as_it_is, InArrays::JsonScalars},
    {"CHAR", 1042, 1014, as_it_is, InArrays::JsonScalars},
    {"NAME", 19, 1003, as_it_is, InArrays::JsonScalars},
    {"CITEXT", 0, 0, as_it_is, InArrays::JsonScalars},  // An extension: its numbers vary.
    {"UUID", 2950, 2951, as_it_is, InArrays::JsonScalars},
    {"DATE", 1082, 1182, date, InArrays::JsonScalars},
    {"TIMESTAMP", 1114, 1115, timestamp, InArrays::JsonScalars},
    {"TIMESTAMPTZ", 1184, 1185, instant, InArrays::JsonScalars},
    {"JSON", 114, 199, as_it_is, InArrays::JsonDocuments},
    {"JSONB", 3802, 3807, as_it_is, InArrays::JsonDocuments},
    {"OID", 26, 1028, integer},
    {"\"CHAR\"", 18, 1002, single_byte},
    {"BYTEA", 17, 1001, bytea},
    {"TIME", 1083, 1183, time_of_day},
    {"TIMETZ", 1266, 1270, time_of_day},
    // The session writes intervals as "1 year 2 mons 3 days 04:05:06.5", and a "+" before a part
    // that follows a negative one: without it, "-1 days 02:00:00" reads as minus 26 hours where
    // the style of the SQL standard is set.
    {"INTERVAL", 1186, 1187, as_it_is},
    {"MONEY", 790, 791, money},
};

/// Copies a JSON document without its white space, so that its numbers keep every digit.
void append_compact(std::string& json, std::string_view document) {
  bool in_string = false;
  bool escaped = false;
  for (const char c : document) {
    if (in_string || !base::ascii::is_space(c)) json += c;
    if (c == '"' && !escaped) in_string = !in_string;
    escaped = c == '\\' && !escaped;
  }
}

void append_element(std::string& json, const Type& type, const std::string& text) {
  if (type.in_arrays == InArrays::JsonDocuments) return append_compact(json, text);
  const Value element = type.read(text).value_or(text);
  if (const auto* string = element.get_if<std::string>()) {
    append_json_string(json, *string);
  } else if (const auto* number = element.get_if<double>()) {
    json += fmt::format("{}", *number);
  } else {
    json += *element.display();
  }
}

/// An element of an array's text: none for a NULL.
using Element = std::optional<std::string>;

/// Takes one element off the front of an array's text. Text that the server never writes, such as
/// an unquoted element that is empty or holds a quote, or a quote that doesn't end, is an error.
std::optional<Element> take_element(std::string_view& rest) {
  if (!rest.starts_with('"')) {
    const std::string_view element = rest.substr(0, rest.find(','));
    if (element.empty() || element.find_first_of("\"\\{}") != std::string_view::npos) {
      return std::nullopt;
    }
    rest.remove_prefix(element.size());
    return element == "NULL" ? Element() : Element(std::string(element));
  }
  std::string element;
  for (std::size_t i = 1; i < rest.size(); ++i) {
    if (rest[i] == '"') {
      rest.remove_prefix(i + 1);
      return Element(std::move(element));
    }
    if (rest[i] == '\\') ++i;
    if (i == rest.size()) break;
    element += rest[i];
  }
  return std::nullopt;
}

/// Only for one dimension that starts at 1, written as the server writes it; any other text is
/// shown as it came.
Reading array_as_json(std::string_view text, const Type& type) {
  if (type.in_arrays == InArrays::ServersText || !text.starts_with('{') || !text.ends_with('}') ||
      text.starts_with("{{") || !base::utf8::is_valid(text)) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(1, text.size() - 2);
  if (rest.empty()) return "[]";
  std::string json = "[";
  for (;;) {
    const auto element = take_element(rest);
    if (!element) return std::nullopt;
    if (*element) {
      append_element(json, type, **element);
    } else {
      json += "null";
    }
    if (rest.empty()) return json + ']';
    if (!rest.starts_with(',')) return std::nullopt;
    rest.remove_prefix(1);
    json += ',';
  }
}

}  // namespace

std::optional<std::string> builtin_type_name(std::uint32_t oid) {
  for (const Type& type : types) {
    if (type.oid == oid) return std::string(type.name);
    if (type.array_oid == oid) return std::string(type.name) + "[]";
  }
  return std::nullopt;
}

ColumnDecoder::ColumnDecoder(std::string type_name)
    : type_name_(std::move(type_name)), is_array_(type_name_.ends_with("[]")) {
  const std::string name =
      base::ascii::to_upper(type_name_.substr(0, type_name_.size() - (is_array_ ? 2 : 0)));
  const Type* found = std::ranges::find(types, name, &Type::name);
  type_ = found == std::end(types) ? nullptr : found;
}

bool ColumnDecoder::reads_from_the_start() const {
  // A type of no form of its own is shown as its text.
  if (is_array_) return false;
  return !type_ || type_->read == as_it_is || type_->read == bytea;
}

Value ColumnDecoder::decode(std::string_view text) const {
  if (type_) {
    if (Reading typed = is_array_ ? array_as_json(text, *type_) : type_->read(text)) {
      return *std::move(typed);
    }
  }
  return decode::text_or_placeholder(text, type_name_);
}

}  // namespace quillet_core::db::postgres
