#pragma once

// What a click selects around a place in a text, and how a drag grows that. Offsets are bytes.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "weft/edit/document/model.h"

namespace weft::runtime {

enum class TextUnit : std::uint8_t { Character, Word, Line };

constexpr TextUnit unit_for_clicks(std::uint32_t count) {
  return count <= 1 ? TextUnit::Character : count == 2 ? TextUnit::Word : TextUnit::Line;
}

/// Empty for a character. A run of spaces counts as a word, and a line includes its line feed.
edit::ByteRange unit_at(std::string_view text, std::size_t index, TextUnit unit);

struct SelectionEnds {
  std::size_t anchor = 0;
  std::size_t focus = 0;

  bool operator==(const SelectionEnds&) const = default;
};

/// From the unit that was pressed to the one under the pointer; the first stays selected whole.
SelectionEnds extend(edit::ByteRange pressed, edit::ByteRange reached);

}  // namespace weft::runtime
