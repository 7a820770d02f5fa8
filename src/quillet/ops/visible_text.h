// Text that an agent wrote, or that came from a database or a paste, made safe to judge by eye.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillet::ops {

/// A text with a mark such as "<U+202E>" in place of each character that draws nothing or reorders
/// its neighbours. Line feeds and tabs stay.
struct VisibleText {
  struct Mark {
    std::uint32_t start;
    std::uint32_t end;
  };

  explicit VisibleText(std::string_view source);

  std::string text;
  std::vector<Mark> marks;
};

/// The start of a text as one visible line, for a name or a table's cell.
std::string visible_line(std::string_view text);

/// `VisibleText`'s text alone, for a name or a message shown whole.
std::string visible_text(std::string_view text);

/// The mark that `VisibleText` shows for a character, such as "<U+202E>"; empty for one it shows
/// as it is.
std::string unseen_mark(char32_t code);

/// Whether `VisibleText` would mark anything in `text`.
bool holds_unseen(std::string_view text);
/// The characters that `VisibleText` shows for this one: its mark's, or 1.
std::size_t shown_characters(char32_t code);

}  // namespace quillet::ops
