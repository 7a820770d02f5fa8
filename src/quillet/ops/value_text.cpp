/*
 * Renders cell values, counts and byte sizes as text for cells and the clipboard. `rows_text`
 * builds its lines from `copied_text`, passed through `spreadsheet_field` so that a tab or line
 * break inside a value doesn't split it. `value_text` and `copied_text` differ only in what they
 * give for a value without a display text.
 */
#include "quillet/ops/value_text.h"

#include <charconv>
#include <cmath>
#include <iterator>
#include <utility>

#include <fmt/core.h>

#include "base/ascii.h"
#include "quillet_core/value.h"

namespace quillet::ops {
namespace {

// A quote further in needs no quoting, so `a"b` stays as it is, while `"a` becomes `"""a"`.
std::string spreadsheet_field(std::string text) {
  if (text.find_first_of("\t\r\n") == text.npos && !text.starts_with('"')) return text;
  std::string quoted = "\"";
  for (char byte : text) quoted.append(byte == '"' ? 2 : 1, byte);
  return quoted + '"';
}

}  // namespace

std::string grouped(std::uint64_t number) {
  std::string digits = std::to_string(number);
  // Goes from the right, so that an insertion doesn't shift the positions still to come: 1234567
  // becomes 1234,567 and then 1,234,567.
  for (std::size_t end = digits.size(); end > 3; end -= 3) digits.insert(end - 3, ",");
  return digits;
}

std::string size_text(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} byte{}", grouped(bytes), bytes == 1 ? "" : "s");
  std::string_view units = "KMGT";
  double scaled = static_cast<double>(bytes) / 1024;
  // From 999.5 on, rounding would show 1000, so the next unit takes over: 1,023,488 bytes are
  // 999.5 KB and show as "1.0 MB". Likewise 9.95 would round to 10.0, so the decimal goes.
  for (; scaled >= 999.5 && units.size() > 1; scaled /= 1024) units.remove_prefix(1);
  return fmt::format("{:.{}f} {}B", scaled, scaled < 9.95 ? 1 : 0, units.front());
}

std::string bytes_preview(std::string_view bytes) {
  constexpr std::size_t kShownBytes = 100;
  const std::string_view start = bytes.substr(0, kShownBytes);
  return size_text(bytes.size()) + " · \\x" + base::ascii::to_hex(start) +
         (start.size() < bytes.size() ? "…" : "");
}

std::string value_text(const Value& value) {
  return value.display().value_or("NULL");
}

std::string copied_text(const Value& value) {
  return value.display().value_or("");
}

std::string float_preview(double value) {
  // As long as a double's seventeen digits can be with a sign and a point: longer plain text is
  // padding zeros.
  constexpr std::size_t longest_plain = 20;
  std::string plain = quillet_core::value::number_text(value);
  if (plain.size() <= longest_plain || !std::isfinite(value)) return plain;
  char buffer[32];
  char* end = std::to_chars(buffer, std::end(buffer), value, std::chars_format::scientific).ptr;
  return std::string(buffer, end);
}

std::string rows_text(const QueryResult& result, std::span<const std::size_t> rows) {
  std::string text;
  for (std::size_t row : rows) {
    const char* separator = "";
    for (const Value& value : result.rows[row])
      text.append(std::exchange(separator, "\t")).append(spreadsheet_field(copied_text(value)));
    text += '\n';
  }
  return text;
}

}  // namespace quillet::ops
