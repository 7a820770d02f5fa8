/*
 * Holds the cursor's longer moves, which stop at the end of the range at the latest.
 */
#include "weft_kit/syntax/scan/cursor.h"

namespace weft_kit::syntax::scan {

bool is_all_caps(std::string_view word) {
  using base::ascii::is_upper;
  return word.size() >= 2 && is_upper(word[0]) &&
         std::ranges::all_of(word, [](char c) { return is_upper(c) || is_digit(c) || c == '_'; });
}

Cursor& Cursor::skip_to_ignoring_case(std::string_view bytes) {
  while (!done() && !base::ascii::equal_ignoring_case(rest().substr(0, bytes.size()), bytes)) {
    advance();
  }
  return *this;
}

Cursor& Cursor::skip_quoted(Lines lines) {
  const char quote = peek();
  advance();
  // An unclosed one-line string ends before the line break, so it cannot colour the lines below.
  // An escape skips two bytes, so \" does not close.
  while (!done() && (lines == Lines::Many || peek() != '\n')) {
    if (peek() == quote) return advance();
    advance(peek() == '\\' ? 2 : 1);
  }
  return *this;
}

Cursor& Cursor::skip_number() {
  const bool hexadecimal = at("0x") || at("0X");
  advance();
  for (;;) {
    // "1e-5" is one number, but in "0xE+1" the E is a digit and the number ends before "+".
    if (!hexadecimal && is_any(peek(), "eE") && is_any(peek(1), "+-")) {
      advance(2);
    } else if (is_alnum(peek()) || peek() == '_' || (peek() == '.' && is_digit(peek(1)))) {
      advance();
    } else {
      return *this;
    }
  }
}

}  // namespace weft_kit::syntax::scan
