/*
 * Appends text to a JSON buffer as a quoted string, copying runs of plain bytes whole and pausing
 * only at a byte that needs an escape or isn't ASCII.
 */
#include "quillet_core/json_text.h"

#include <array>

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet_core {
namespace {

/// The bytes that stand for themselves in a JSON string.
constexpr auto plain_ascii = [] {
  std::array<bool, 256> plain{};
  // 0x7F is plain too, as JSON requires no escape for it; bytes from 0x80 stay false, so that they
  // get decoded and checked.
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

void append_escape(std::string& json, char c) {
  char escape[] = {'\\', c};
  switch (c) {
    case '"':
    case '\\': break;
    case '\b': escape[1] = 'b'; break;
    case '\f': escape[1] = 'f'; break;
    case '\n': escape[1] = 'n'; break;
    case '\r': escape[1] = 'r'; break;
    case '\t': escape[1] = 't'; break;
    default: json += "\\u00" + base::ascii::to_hex({&c, 1}); return;
  }
  json.append(escape, 2);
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
    // Copies the run that ends before this byte: for ab"c, plain_from is 0 and at is 2, so ab goes
    // in ahead of the escaped quote.
    json.append(text.data() + plain_from, at - plain_from);
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      append_escape(json, text[at]);
      plain_from = ++at;
      continue;
    }
    const base::utf8::Char c = base::utf8::decode_multibyte(text, at);
    if (c.is_valid()) {
      json.append(text, at, c.size);
    } else {
      base::utf8::append(json, c.code);
    }
    at = plain_from = c.end();
  }
  // The run that reaches the end, which is empty if the last character was handled above.
  json.append(text, plain_from);
  json += '"';
}

}  // namespace quillet_core
