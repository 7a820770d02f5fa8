// What a model shows. Nothing here changes it.

#include <algorithm>

#include "base/number.h"
#include "base/utf8.h"
#include "weft/edit/text_edit.h"

namespace weft::edit {
namespace {

// Three bytes in UTF-8, so offsets into a masked display are multiples of three.
constexpr std::string_view bullet = "•";
// A text that isn't empty shows this many whatever its length, so the mask doesn't give the length
// away.
constexpr std::size_t fixed_mask_bullets = 12;

/// Inline for the common case, since views map thousands of ranges, such as a highlighter's.
std::size_t floor_boundary(std::string_view text, std::size_t offset) {
  const bool starts_character =
      offset < text.size() && (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
  return starts_character ? offset : base::utf8::floor_boundary(text, offset);
}

/// The number of bullets that stand for a masked text up to `offset`.
std::size_t bullets_before(const TextEdit& edit, std::size_t offset) {
  // The offset plays no part under a fixed mask: even offset 0 gives 12, unless the text is empty.
  if (edit.has_fixed_mask()) return edit.text().empty() ? 0 : fixed_mask_bullets;
  return base::utf8::count(edit.text().substr(0, offset));
}

// An offset too large for 32 bits becomes the largest value instead of wrapping round to a small
// one.
std::uint32_t narrow(std::size_t offset) {
  return base::saturate_cast<std::uint32_t>(offset);
}

// Turns marks into spans, strikes and links. It stores ranges as given, so callers must first map
// them to the displayed text. The style is held by reference and must outlive the builder;
// `finish` moves the result out, so it comes last.
class RichDisplayBuilder {
 public:
  // A base of 400 gives 650, 300 is raised to 600, and 700 is held at 900.
  RichDisplayBuilder(float base_weight, const RichStyle& style)
      : bold_weight_(std::clamp(base_weight + 250, 600.0f, 900.0f)), style_(style) {}

  void add_mark(const Mark& mark, ByteRange range) {
    switch (mark.kind) {
      case MarkKind::Bold: add_span(range, {.weight = bold_weight_}); break;
      case MarkKind::Italic: add_span(range, {.italic = true}); break;
      case MarkKind::Underline:
        add_span(range, {.underline = Color{}});  // all zero: in the colour of the text
        break;
      case MarkKind::Strike:
        result_.strikes.push_back({narrow(range.start), narrow(range.end)});
        break;
      case MarkKind::Code:
        add_span(range, {.color = style_.code_color,
                         .background = style_.code_background,
                         .background_padding = 2,
                         .mono = true});
        break;
      case MarkKind::Link:
        add_span(range,
                 {.color = style_.link_color, .underline = style_.link_color.with_alpha(0.65f)});
        result_.links.push_back({narrow(range.start), narrow(range.end), mark.text});
        break;
      // Pills get no span; `display_pills` reports them.
      case MarkKind::Pill: break;
    }
  }

  void add_code_lines(const Document& shown) {
    for (const Paragraph& line : shown.paragraphs()) {
      if (line.block.kind != BlockKind::Code || line.range.empty()) continue;
      add_span(line.range, {.color = style_.code_color, .mono = true});
    }
  }

  RichDisplay finish(std::vector<Block> blocks) {
    result_.blocks = std::move(blocks);
    return std::move(result_);
  }

 private:
  void add_span(ByteRange range, Span span) {
    span.start = narrow(range.start);
    span.end = narrow(range.end);
    result_.spans.push_back(span);
  }

  float bold_weight_;
  const RichStyle& style_;
  RichDisplay result_;
};

/// The blocks of the displayed lines: a composition's lines take the block of the first one it
/// hides.
std::vector<Block> display_blocks(const TextEdit& edit) {
  std::vector<Block> blocks = edit.document().blocks;
  if (!edit.preedit()) return blocks;
  const auto after_line_of = [&](std::size_t offset) {
    return blocks.begin() + static_cast<std::ptrdiff_t>(edit.document().line_of_byte(offset)) + 1;
  };
  const auto hidden =
      blocks.erase(after_line_of(edit.range().start), after_line_of(edit.range().end));
  blocks.insert(hidden, count_newlines(edit.preedit()->text.view()), edit.active_block());
  return blocks;
}

}  // namespace

DisplayText TextEdit::display() const {
  if (is_masked()) {
    std::string mask;
    for (std::size_t left = bullets_before(*this, text().size()); left > 0; --left) mask += bullet;
    return {base::WipingString(mask)};
  }
  // Without a composition the document is handed over as it stands; a composition is written into
  // a separate text below.
  if (!preedit_) return {.shared = document_, .revision = revision_};
  DisplayText shown{document_->text};
  shown.own.replace(range().start, range().size(), preedit_->text.view());
  shown.preedit = {range().start, range().start + preedit_->text.size()};
  return shown;
}

// Without a mask this only clamps: it doesn't shift offsets behind a composition, as
// `map_range_to_display` does. With a bullet per character, offset 3 in "aéb" has two characters
// before it and gives 6.
std::size_t TextEdit::display_index(std::size_t offset) const {
  return is_masked() ? bullet.size() * bullets_before(*this, offset)
                     : std::min(offset, text().size());
}

// An offset inside a bullet rounds down: 7 / 3 is 2 characters, which in "aéb" end at byte 3.
// Under a fixed mask no bullet stands for a particular character, so each offset leads to the end
// of the text.
std::size_t TextEdit::model_index(std::size_t display_offset) const {
  if (has_fixed_mask()) return text().size();
  return is_masked() ? base::utf8::prefix(text(), display_offset / bullet.size()).size()
                     : std::min(display_offset, text().size());
}

ByteRange TextEdit::display_selection_range(ByteRange range) const {
  // A fixed mask shows a selection as all or nothing: a caret gives [0, 0), another range the
  // whole mask.
  if (has_fixed_mask()) return {0, range.start == range.end ? 0 : display_index(range.end)};
  return {display_index(range.start), display_index(range.end)};
}

DisplayPieces TextEdit::map_range_to_display(ByteRange model) const {
  const std::string_view whole = text();
  model = {floor_boundary(whole, model.start), floor_boundary(whole, model.end)};
  DisplayPieces pieces;
  if (model.empty() || is_masked()) return pieces;
  if (!preedit_) {
    pieces.push_back(model);
    return pieces;
  }

  const ByteRange hidden = range();
  // Subtracting first can't wrap, as only offsets at or past `hidden.end` come here. With [4, 6)
  // hidden by a composition of 5 bytes, [2, 9) becomes [2, 4) and [9, 12); the hidden part gets no
  // piece.
  const auto shifted = [&](std::size_t at) { return at - hidden.size() + preedit_->text.size(); };
  if (model.start < hidden.start)
    pieces.push_back({model.start, std::min(model.end, hidden.start)});
  if (model.end > hidden.end) {
    pieces.push_back({shifted(std::max(model.start, hidden.end)), shifted(model.end)});
  }
  return pieces;
}

RichDisplay TextEdit::rich_display_specs(float base_weight, const RichStyle& style) const {
  if (secure_) return {};
  RichDisplayBuilder builder(base_weight, style);
  for (const auto& [mark, covered] : document_->marks) {
    for (ByteRange piece : map_range_to_display(covered)) builder.add_mark(mark, piece);
  }
  if (preedit_) {
    // A composition shows the formatting that it will get.
    const ByteRange composed{range().start, range().start + preedit_->text.size()};
    for (const Mark& mark : active_marks()) builder.add_mark(mark, composed);
  }

  std::vector<Block> blocks = display_blocks(*this);
  if (std::ranges::count(blocks, BlockKind::Code, &Block::kind) > 0) {
    // Displayed text paired with displayed blocks makes `paragraphs` yield ranges in display
    // offsets.
    builder.add_code_lines({.text = base::WipingString(display().text()), .blocks = blocks});
  }
  return builder.finish(std::move(blocks));
}

std::vector<Pill> TextEdit::display_pills() const {
  std::vector<Pill> shown;
  for (Pill& pill : pills()) {
    const DisplayPieces pieces = map_range_to_display(pill.range);
    // A composition inside a pill leaves two pieces, and one that hides part of it leaves a
    // shorter piece; either way the pill isn't shown.
    if (pieces.size() != 1 || pieces.front().size() != pill.range.size()) continue;
    shown.push_back({pieces.front(), std::move(pill.label)});
  }
  return shown;
}

}  // namespace weft::edit
