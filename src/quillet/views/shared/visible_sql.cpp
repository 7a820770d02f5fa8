/*
 * Makes characters that draw nothing or reorder their neighbours show up in SQL. `visible_sql`
 * builds a code block from a rewritten text that holds the marks, while `show_unseen_marks` leaves
 * an input's text alone and gives it coloured spans and a `CharacterMarks` that supplies the marks
 * to draw.
 */
#include "quillet/views/shared/visible_sql.h"

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/pieces.h"

namespace quillet::views {

namespace {

class UnseenMarks final : public weft::text::CharacterMarks {
 public:
  std::string mark_for(char32_t code) const override { return ops::unseen_mark(code); }
};

}  // namespace

const weft::text::CharacterMarks& unseen_marks() {
  static const UnseenMarks marks;
  return marks;
}

std::vector<weft::Span> unseen_mark_spans(const Kit& kit, std::string_view text) {
  std::vector<weft::Span> spans;
  for (const base::utf8::Char character : base::utf8::Chars(text)) {
    // ASCII is passed over without a lookup. Offsets count bytes in `text`, so a three-byte
    // character at 5 gives the span from 5 to 8.
    if (character.code < 0x80 || ops::unseen_mark(character.code).empty()) continue;
    spans.push_back({.start = static_cast<std::uint32_t>(character.offset),
                     .end = static_cast<std::uint32_t>(character.end()),
                     .color = kit.palette.danger.text,
                     .background = kit.palette.danger.soft});
  }
  return spans;
}

void show_unseen_marks(El& input, const Kit& kit, std::string_view text,
                       std::vector<weft::Span> spans) {
  if (ops::holds_unseen(text))
    std::ranges::move(unseen_mark_spans(kit, text), std::back_inserter(spans));
  input.extra_spans(std::move(spans)).character_marks(unseen_marks());
}

El visible_sql(const Kit& kit, std::string_view sql) {
  ops::VisibleText visible(sql);
  std::vector<weft::TextHighlight> highlights;
  // These positions belong to `visible.text`, not to `sql`, so the block has to be given that
  // text.
  for (const auto [start, end] : visible.marks)
    highlights.push_back({.start = start, .end = end, .color = kit.palette.danger.border});
  return code_block(kit, "sql", std::move(visible.text), std::move(highlights));
}

}  // namespace quillet::views
