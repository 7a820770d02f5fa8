/*
 * Finds the language for a name or file extension by going through one table of aliases from top
 * to bottom. Several spellings lead to one language, and a variant such as jsonc or json5 is
 * coloured as its nearest relative.
 */
#include <utility>

#include "base/ascii.h"
#include "weft_kit/syntax/scan/scan.h"

namespace weft_kit::syntax::scan {

std::optional<Lang> lang_from_name(std::string_view name) {
  using enum Lang;
  // An alias has to match as a whole, letter case aside: "PY" finds Python, but ".py" finds
  // nothing, as no entry has a dot.
  static constexpr std::pair<std::string_view, Lang> kNames[] = {
      {"js", JavaScript},
      {"jsx", JavaScript},
      {"mjs", JavaScript},
      {"cjs", JavaScript},
      {"javascript", JavaScript},
      {"ts", TypeScript},
      {"mts", TypeScript},
      {"cts", TypeScript},
      {"typescript", TypeScript},
      {"tsx", Tsx},
      {"json", Json},
      {"jsonc", Json},
      {"json5", Json},
      {"rs", Rust},
      {"rust", Rust},
      {"swift", Swift},
      {"go", Go},
      {"golang", Go},
      {"py", Python},
      {"py3", Python},
      {"pyi", Python},
      {"python", Python},
      {"python3", Python},
      {"css", Css},
      {"sh", Shell},
      {"zsh", Shell},
      {"bash", Shell},
      {"shell", Shell},
      {"shellscript", Shell},
      {"htm", Markup},
      {"html", Markup},
      {"xhtml", Markup},
      {"xml", Markup},
      {"svg", Markup},
      {"sql", Sql},
      {"mysql", Sql},
      {"sqlite", Sql},
      {"postgres", Sql},
      {"postgresql", Sql},
      {"yml", Yaml},
      {"yaml", Yaml},
      {"diff", Diff},
      {"patch", Diff},
  };
  for (const auto& [known, lang] : kNames) {
    if (base::ascii::equal_ignoring_case(known, name)) return lang;
  }
  // Unknown names end here, so the caller has to decide what to do with text in no known language.
  return std::nullopt;
}

}  // namespace weft_kit::syntax::scan
