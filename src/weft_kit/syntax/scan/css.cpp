/*
 * Colours style sheets in one pass, remembering only the place in the current statement and the
 * number of open blocks. A ";" or a brace leads back to Start, a look ahead then picks Selector or
 * Property, and a ":" turns Property into Value. token() needs the place because "#" begins an id
 * in a selector and a colour in a value.
 */
#include "weft_kit/syntax/scan/scanners.h"

namespace weft_kit::syntax::scan {
namespace {

/// Where in a statement the scan is. At-rules count as selectors.
enum class Place : std::uint8_t { Start, Selector, Property, Value };

bool starts_name(const Cursor& in) {
  return is_word_start(in.peek(in.at("-") ? 1 : 0));
}

void number(Scan& in) {
  Cursor end = in.ahead(is_any(in.peek(), "+-") ? 1 : 0).skip_number();
  end.eat("%");
  in.take(end, Syntax::Constant);
}

void name(Scan& in, Place place) {
  const std::size_t start = in.position();
  in.skip_word("-");
  if (place == Place::Property) return in.mark(start, Syntax::Property);
  if (in.at("(")) in.mark(start, Syntax::Function);
}

void token(Scan& in, Place place) {
  const char c = in.peek();
  const bool value = place == Place::Value;
  if (is_quote(c)) {
    in.take(in.look().skip_quoted(Lines::One), Syntax::String);
  } else if (value && (c == '!' || c == '#')) {
    in.take(in.ahead(1).skip_word(), c == '!' ? Syntax::Keyword : Syntax::Constant);
  } else if (!value && (c == '.' || c == '#') && starts_name(in.ahead(1))) {
    in.take(in.ahead(1).skip_word("-"), Syntax::Type);
  } else if (c == '@' || (c == ':' && place == Place::Selector)) {
    in.take(in.ahead(1).skip_word("-"), Syntax::Keyword);
  } else if (is_digit(in.peek(value && is_any(c, "+-.") ? 1 : 0))) {
    number(in);
  } else if (in.at("--")) {
    in.take(in.look().skip_word("-"), Syntax::Property);
  } else if (starts_name(in)) {
    name(in, place);
  } else {
    in.punctuation();
  }
}

}  // namespace

void css(Scan in) {
  Place place = Place::Start;
  int open_blocks = 0;
  while (in.more()) {
    const char c = in.peek();
    if (is_space(c)) {
      in.advance();
    } else if (in.at("/*")) {
      in.take(in.ahead(2).skip_past("*/"), Syntax::Comment);
    } else if (is_any(c, ";{}")) {
      // A stray "}" leaves the count at zero, so later blocks are still counted right.
      open_blocks = std::max(open_blocks + (c == '{') - (c == '}'), 0);
      place = Place::Start;
      in.punctuation();
    } else if (place == Place::Start) {
      // In "a { color: red; &:hover {" the look ahead from "color" meets ";" first, a declaration,
      // and from "&" meets "{", a selector. Nothing is consumed: the next round reads the same
      // byte with its place known.
      const bool declaration = open_blocks > 0 && !in.look().skip_to_any(";{}").at("{");
      place = declaration ? Place::Property : Place::Selector;
    } else {
      token(in, place);
      if (c == ':' && place == Place::Property) place = Place::Value;
    }
  }
}

}  // namespace weft_kit::syntax::scan
