// HTML, XML and SVG.

#include <optional>

#include "weft_kit/syntax/scan/scanners.h"

namespace weft_kit::syntax::scan {
namespace {

// Counts the "&" and the ";" too. It bounds the look ahead from a stray "&" in long text.
constexpr std::size_t kLongestEntity = 32;
constexpr std::string_view kNameSigns = "-:.";

// Accepts "&amp;" and "&#39;" but refuses "&;" and "& b", so a plain ampersand stays uncoloured.
std::optional<Cursor> entity_end(const Cursor& ampersand) {
  Cursor in = ampersand.until(ampersand.position() + kLongestEntity);
  if (!in.eat("&") || in.at(";")) return std::nullopt;
  in.skip_while([](char c) { return is_alnum(c) || c == '#'; });
  return in.eat(";") ? std::optional(in) : std::nullopt;
}

/// Answers whether the tag ended in a plain ">".
bool attributes(Scan& in) {
  while (in.more() && !in.at("<")) {
    const char c = in.peek();
    if (c == '>' || in.at("/>") || in.at("?>")) {
      in.punctuation(c == '>' ? 1 : 2);
      return c == '>';
    }
    if (is_quote(c)) {
      in.take(in.look().skip_quoted(Lines::Many), Syntax::String);
    } else if (c == '=') {
      in.punctuation();
      // An unquoted value may hold slashes, as in href=/a/b. When a quote follows the "=", this
      // stops at once and the next round takes the quoted value.
      in.take(in.look().skip_to_any("\t\n\r \"'<>"), Syntax::String);
    } else if (is_word_start(c)) {
      in.take(in.look().skip_word(kNameSigns), Syntax::Property);
    } else {
      in.advance();
    }
  }
  return false;
}

void tag(Scan& in) {
  // "</", "<!" and "<?" have a second sign to take before the name, and no embedded code follows
  // them.
  const bool opening = is_word_start(in.peek(1));
  in.punctuation(opening ? 1 : 2);
  const std::size_t start = in.position();
  const std::string_view name = in.skip_word(kNameSigns).since(start);
  in.mark(start, Syntax::Keyword);
  // A tag that closes itself or breaks off has no contents, so it must not start a style sheet or
  // script.
  if (!attributes(in) || !opening) return;

  if (base::ascii::equal_ignoring_case(name, "style")) {
    // Ends before the closing tag, which the loop in `markup` then takes like any other tag.
    in.embedded(Lang::Css, in.look().skip_to_ignoring_case("</style"));
  } else if (base::ascii::equal_ignoring_case(name, "script")) {
    in.embedded(Lang::JavaScript, in.look().skip_to_ignoring_case("</script"));
  }
}

}  // namespace

void markup(Scan in) {
  while (in.more()) {
    if (in.at("<!--")) {
      // Searching after the four opening bytes keeps their own dashes from serving as the end of
      // the comment. This branch must precede the one for tags, which accepts "<!" as well.
      in.take(in.ahead(4).skip_past("-->"), Syntax::Comment);
    } else if (in.at("<![CDATA[")) {
      in.take(in.look().skip_past("]]>"), Syntax::String);
    } else if (const auto end = entity_end(in)) {
      in.take(*end, Syntax::Constant);
    } else if (in.at("<") && (is_word_start(in.peek(1)) || is_any(in.peek(1), "!?/"))) {
      tag(in);
    } else {
      in.advance();
    }
  }
}

}  // namespace weft_kit::syntax::scan
