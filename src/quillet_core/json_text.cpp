#include "quillet_core/json_text.h"

#include <algorithm>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet_core {
namespace {

constexpr auto is_plain_ascii = [](unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
};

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
  json += '"';
  while (!text.empty()) {
    const std::size_t plain = std::ranges::find_if_not(text, is_plain_ascii) - text.begin();
    json += text.substr(0, plain);
    if (plain == text.size()) break;

    const base::utf8::Char c = base::utf8::decode(text, plain);
    if (c.code < 0x80) {
      append_escape(json, text[plain]);
    } else {
      base::utf8::append(json, c.code);
    }
    text.remove_prefix(c.end());
  }
  json += '"';
}

}  // namespace quillet_core
