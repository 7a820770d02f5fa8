/*
 * Turns a value into the short text a cell shows and tells which way a text reads. Strings are cut
 * first and then cleaned of line breaks and tabs, while bytes, floats and the remaining kinds go
 * to the formatters in ops. Direction is decided by the first character that has one.
 */
#include "quillet/views/data/value_text.h"

#include <algorithm>
#include <utility>

#include "base/utf8.h"
#include "quillet/ops/value_text.h"
#include "quillet/ops/visible_text.h"
#include "quillet/views/shared/wording.h"

namespace quillet::views {
namespace {

constexpr std::size_t preview_characters = 200;

std::string text_preview(std::string_view text) {
  const std::string_view start = base::utf8::prefix(text, preview_characters);
  std::string line;
  line.reserve(start.size());
  for (const base::utf8::Char c : base::utf8::Chars(start)) {
    // Drops the first half of a CR LF pair so that "a\r\nb" gets one mark, not two. It looks in
    // `text`, not `start`, so a pair split by the cut is still recognised.
    if (text.substr(c.offset).starts_with("\r\n")) continue;
    const bool breaks_line = (c.code >= '\n' && c.code <= '\r') || c.code == 0x85 ||
                             c.code == 0x2028 || c.code == 0x2029;
    line += breaks_line ? "↵" : c.code == '\t' ? " " : start.substr(c.offset, c.size);
  }
  // Runs after the loop, when line breaks and tabs have already been replaced.
  line = ops::visible_text(line);
  // Compares the sizes before replacement, as a mark takes more bytes than the line feed it stands
  // for.
  return start.size() < text.size() ? line + "…" : line;
}

enum class Direction : std::uint8_t { None, LeftToRight, RightToLeft };

// The strong direction of a character, from the blocks of the scripts written right to left;
// digits, punctuation, symbols, marks and spaces have none.
Direction direction_of(char32_t code) {
  constexpr std::pair<char32_t, char32_t> right_to_left[] = {
      {0x0590, 0x08FF}, {0xFB1D, 0xFDFF}, {0xFE70, 0xFEFF}, {0x10800, 0x10FFF}, {0x1E800, 0x1EFFF}};
  constexpr std::pair<char32_t, char32_t> neutral[] = {
      {0x0000, 0x0040}, {0x005B, 0x0060},   {0x007B, 0x00BF},  {0x00D7, 0x00D7}, {0x00F7, 0x00F7},
      {0x0300, 0x036F}, {0x2000, 0x2BFF},   {0x3000, 0x303F},  {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
      {0xFF00, 0xFF20}, {0x1F000, 0x1FAFF}, {0xE0000, 0xE007F}};
  const auto within = [code](const auto& range) {
    return code >= range.first && code <= range.second;
  };
  // Arabic-Indic digits and the Arabic comma and decimal marks are weak, like other digits.
  if ((code >= 0x0660 && code <= 0x066C) || (code >= 0x06F0 && code <= 0x06F9))
    return Direction::None;
  // The digits above lie inside the first of these ranges, so they have to be ruled out before
  // this test.
  if (std::ranges::any_of(right_to_left, within)) return Direction::RightToLeft;
  if (std::ranges::any_of(neutral, within)) return Direction::None;
  // Whatever no range lists counts as left to right; A to Z and a to z fall in the gaps between
  // the neutral ranges.
  return Direction::LeftToRight;
}

}  // namespace

bool reads_right_to_left(std::string_view text) {
  for (const base::utf8::Char c : base::utf8::Chars(text)) {
    if (const Direction direction = direction_of(c.code); direction != Direction::None)
      return direction == Direction::RightToLeft;
  }
  // Text of digits and punctuation alone, or no text, reads left to right.
  return false;
}

std::string value_preview(const Value& value) {
  if (const auto* text = value.get_if<std::string>()) return text_preview(*text);
  if (const auto* bytes = value.get_if<quillet_core::value::Bytes>())
    return ops::bytes_preview(bytes->data);
  if (const auto* number = value.get_if<double>()) return ops::float_preview(*number);
  return ops::value_text(value);
}

}  // namespace quillet::views
