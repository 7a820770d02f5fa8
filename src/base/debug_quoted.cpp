/*
 * Walks the text character by character, escaping quotes, backslashes and whatever wouldn't show,
 * so that the result stays on one line.
 */
#include "base/debug_quoted.h"

#include <fmt/core.h>
#include <unicode/uchar.h>

#include "base/utf8.h"

namespace base {
namespace {

bool prints(char32_t code) {
  return code == ' ' ||
         (U_GET_GC_MASK(static_cast<UChar32>(code)) & (U_GC_C_MASK | U_GC_Z_MASK)) == 0;
}

}  // namespace

std::string debug_quoted(std::string_view text) {
  std::string result = "\"";
  for (utf8::Char c : utf8::Chars(text)) {
    switch (c.code) {
      case '"': result += "\\\""; break;
      case '\\': result += "\\\\"; break;
      case '\t': result += "\\t"; break;
      case '\n': result += "\\n"; break;
      case '\r': result += "\\r"; break;
      default:
        if (prints(c.code)) {
          utf8::append(result, c.code);
        } else {
          result += fmt::format("\\u{{{:x}}}", static_cast<unsigned>(c.code));
        }
    }
  }
  return result + '"';
}

}  // namespace base
