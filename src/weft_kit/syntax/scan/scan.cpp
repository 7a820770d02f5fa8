#include "weft_kit/syntax/scan/scan.h"

#include "base/utf8.h"
#include "weft_kit/syntax/scan/scanners.h"

namespace weft_kit::syntax::scan {
namespace {

void scan(Lang lang, const Scan& in) {
  switch (lang) {
    case Lang::Python: return python(in);
    case Lang::Css: return css(in);
    case Lang::Shell: return shell(in);
    case Lang::Markup: return markup(in);
    case Lang::Sql: return sql(in);
    case Lang::Yaml: return yaml(in);
    case Lang::Diff: return diff(in);
    default: return c_like(in, lang);
  }
}

bool splits_character(std::string_view text, std::size_t offset) {
  const bool ascii = offset == text.size() || static_cast<unsigned char>(text[offset]) < 0x80;
  return !ascii && base::utf8::floor_boundary(text, offset) != offset;
}

}  // namespace

void Scan::embedded(Lang lang, const Cursor& end) {
  if (may_nest()) scan(lang, {until(end.position()), out, depth + 1});
  advance_to(end.position());
}

std::vector<Token> highlight(Lang lang, std::string_view text) {
  Out out;
  scan(lang, {Cursor(text), out});
  std::erase_if(out.tokens, [&](const Token& token) {
    return splits_character(text, token.start) || splits_character(text, token.end);
  });
  return std::move(out.tokens);
}

}  // namespace weft_kit::syntax::scan
