#include "quillet_core/json_text.h"

#include "base/ascii.h"
#include "base/utf8.h"

namespace quillet_core {
namespace {

std::string escape(char c) {
  switch (c) {
    case '"': return "\\\"";
    case '\\': return "\\\\";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    default: return "\\u00" + base::ascii::to_hex({&c, 1});
  }
}

}  // namespace

void append_json_string(std::string& json, std::string_view text) {
  json += '"';
  std::size_t copied = 0;
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (c.code >= 0x20 && c.code != '"' && c.code != '\\' && c.is_valid()) continue;
    json += text.substr(copied, c.offset - copied);
    json += c.is_valid() ? escape(text[c.offset]) : base::utf8::encode(base::utf8::replacement);
    copied = c.end();
  }
  json += text.substr(copied);
  json += '"';
}

}  // namespace quillet_core
