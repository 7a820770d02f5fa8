/*
 * Colours one JSX element with what is nested in it, going from tag to tag while a running count
 * of open elements stays above zero. Text between tags is passed over uncoloured, and the code in
 * braces goes to the scanner of the surrounding language. The helpers share and advance the
 * caller's scan, so the caller carries on where the element ended or broke off.
 */
#include <optional>

#include "weft_kit/syntax/scan/brackets.h"
#include "weft_kit/syntax/scan/scanners.h"

namespace weft_kit::syntax::scan {
namespace {

void expression(Scan& in, Lang lang) {
  // Must come before the brace is taken, as the match is sought from the opening brace.
  const Cursor close = matching(in, Dialect::Jsx);
  in.punctuation();
  in.embedded(lang, close);
  in.punctuation();
}

/// Answers by how much the tag changes the number of open elements; nothing when it breaks off.
std::optional<int> tag(Scan& in, Lang lang) {
  const bool closing = in.at("</");
  in.punctuation(closing ? 2 : 1);
  const bool component = base::ascii::is_upper(in.peek());
  in.take(in.look().skip_word(".:-$"), component ? Syntax::Type : Syntax::Keyword);

  while (in.more() && !in.at("<") && !code_resumes(in)) {
    const char c = in.peek();
    if (c == '>' || in.at("/>")) {
      in.punctuation(c == '>' ? 1 : 2);
      // "<a>" gives 1, "<br/>" gives 0 and "</a>" gives -1.
      return closing ? -1 : c == '>';
    }
    if (is_quote(c)) {
      in.take(in.look().skip_quoted(Lines::Many), Syntax::String);
    } else if (is_word_start(c)) {
      in.take(in.look().skip_word(":-"), Syntax::Property);
    } else if (c == '{') {
      expression(in, lang);
    } else if (c == '=') {
      in.punctuation();
    } else {
      in.advance();
    }
  }
  return std::nullopt;
}

/// Answers whether it stopped at another tag.
bool children(Scan& in, Lang lang) {
  while (in.more() && !code_resumes(in)) {
    if (opens_tag(in)) return true;
    if (in.at("{")) {
      expression(in, lang);
    } else {
      in.advance();
    }
  }
  return false;
}

}  // namespace

void jsx_element(Scan& in, Lang lang) {
  // For "<a><b/></a>" this goes 1, 1, 0, and at 0 the loop ends without reading on into further
  // children.
  int open = 0;
  do {
    const std::optional<int> change = tag(in, lang);
    if (!change) return;
    open += *change;
  } while (open > 0 && children(in, lang));
}

}  // namespace weft_kit::syntax::scan
