#include "quillet/views/data/value_text.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet::views {
namespace {

constexpr std::size_t preview_characters = 200;

std::string text_preview(std::string_view text) {
  const std::string_view start = base::utf8::prefix(text, preview_characters);
  std::string line;
  line.reserve(start.size());
  for (const base::utf8::Char c : base::utf8::Chars(start)) {
    if (text.substr(c.offset).starts_with("\r\n")) continue;
    const bool breaks_line = (c.code >= '\n' && c.code <= '\r') || c.code == 0x85 ||
                             c.code == 0x2028 || c.code == 0x2029;
    line += breaks_line ? "↵" : c.code == '\t' ? " " : start.substr(c.offset, c.size);
  }
  return start.size() < text.size() ? line + "…" : line;
}

std::string bytes_preview(std::string_view bytes) {
  const std::string_view start = bytes.substr(0, preview_characters / 2);
  return "\\x" + base::ascii::to_hex(start) + (start.size() < bytes.size() ? "…" : "");
}

std::string spreadsheet_field(std::string text) {
  if (text.find_first_of("\t\r\n") == text.npos && !text.starts_with('"')) return text;
  std::string quoted = "\"";
  for (char byte : text) quoted.append(byte == '"' ? 2 : 1, byte);
  return quoted + '"';
}

}  // namespace

std::string value_preview(const Value& value) {
  if (const auto* text = value.get_if<std::string>()) return text_preview(*text);
  if (const auto* bytes = value.get_if<quillet_core::value::Bytes>())
    return bytes_preview(bytes->data);
  return value_text(value);
}

std::string value_text(const Value& value) {
  return value.display().value_or("NULL");
}

std::string rows_text(const QueryResult& result, std::span<const std::size_t> rows) {
  std::string text;
  for (std::size_t row : rows) {
    const char* separator = "";
    for (const Value& value : result.rows[row])
      text.append(std::exchange(separator, "\t")).append(spreadsheet_field(value_text(value)));
    text += '\n';
  }
  return text;
}

}  // namespace quillet::views
