/*
 * Replaces characters that can't be seen with readable marks. `is_unseen` is the one test behind
 * the constructor, `unseen_mark`, `shown_characters` and `holds_unseen`, which keeps them agreed
 * on what gets marked. `visible_line` cuts and flattens its text first, and then passes it through
 * `VisibleText`.
 */
#include "quillet/ops/visible_text.h"

#include <algorithm>
#include <utility>

#include <fmt/core.h>

#include "base/utf8.h"

namespace quillet::ops {
namespace {

namespace utf8 = base::utf8;

/// Direction controls, line separators, and characters without width or ink.
constexpr std::pair<char32_t, char32_t> kUnseen[] = {
    {0x00AD, 0x00AD},   {0x034F, 0x034F},   {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
    {0x180B, 0x180F},   {0x200B, 0x200F},   {0x2028, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
    {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFFB}, {0x1BCA0, 0x1BCA3},
    {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
};

constexpr std::size_t kLineCharacters = 240;

bool is_unseen(char32_t code) {
  if (utf8::is_control(code)) return code != '\n' && code != '\t';
  return code > 0x7F && std::ranges::any_of(kUnseen, [&](const auto& range) {
           return range.first <= code && code <= range.second;
         });
}

}  // namespace

VisibleText::VisibleText(std::string_view source) {
  text.reserve(source.size());
  for (const utf8::Char character : utf8::Chars(source)) {
    if (!is_unseen(character.code)) {
      utf8::append(text, character.code);
      continue;
    }
    // Offsets count bytes of `text`, not of the source: "a", U+202E and "b" give "a<U+202E>b" with
    // the mark {1, 9}.
    const auto start = static_cast<std::uint32_t>(text.size());
    text += unseen_mark(character.code);
    marks.push_back({start, static_cast<std::uint32_t>(text.size())});
  }
}

std::string unseen_mark(char32_t code) {
  if (!is_unseen(code)) return {};
  return fmt::format("<U+{:04X}>", static_cast<std::uint32_t>(code));
}

std::size_t shown_characters(char32_t code) {
  if (!is_unseen(code)) return 1;
  // Must match the format in `unseen_mark`: four fixed characters and at least four hex digits
  // make 8, and a fifth or sixth digit adds one each.
  return code > 0xFFFFF ? 10 : code > 0xFFFF ? 9 : 8;  // "<U+202E>"
}

bool holds_unseen(std::string_view text) {
  for (const utf8::Char character : utf8::Chars(text)) {
    if (is_unseen(character.code)) return true;
  }
  return false;
}

std::string visible_text(std::string_view text) {
  return VisibleText(text).text;
}

std::string visible_line(std::string_view text) {
  text = utf8::trim(text);
  const std::string_view start = utf8::prefix(text, kLineCharacters);
  std::string line;
  for (const char byte : start) {
    const bool is_blank = byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
    // Blanks are merged before the marking, so a carriage return becomes a space and not a mark:
    // "SELECT\r\n  1" gives "SELECT 1".
    if (!is_blank || !line.ends_with(' ')) line += is_blank ? ' ' : byte;
  }
  return VisibleText(line).text + (start.size() < text.size() ? "…" : "");
}

}  // namespace quillet::ops
