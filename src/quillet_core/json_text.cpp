#include "quillet_core/json_text.h"

#include <array>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet_core {
namespace {

/// The bytes that stand for themselves in a JSON string.
constexpr auto plain_ascii = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void append_escape(std::string& json, char c) {
  json += '\\';
  switch (c) {
    case '"':
    case '\\': json += c; break;
    case '\b': json += 'b'; break;
    case '\f': json += 'f'; break;
    case '\n': json += 'n'; break;
    case '\r': json += 'r'; break;
    case '\t': json += 't'; break;
    default: json += "u00" + base::ascii::to_hex({&c, 1});
  }
}

}  // namespace

void append_json_string(std::string& json, std::string_view text) {
  json.reserve(json.size() + text.size() + 2);
  json += '"';
  std::size_t plain_from = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (plain_ascii[static_cast<unsigned char>(text[at])]) {
      ++at;
      continue;
    }
    json.append(text, plain_from, at - plain_from);
    const base::utf8::Char c = base::utf8::decode(text, at);
    if (c.code < 0x80) {
      append_escape(json, text[at]);
    } else if (c.is_valid()) {
      json.append(text, at, c.size);
    } else {
      base::utf8::append(json, c.code);
    }
    at = plain_from = c.end();
  }
  json.append(text, plain_from);
  json += '"';
}

}  // namespace quillet_core
