#pragma once

#include <cstdint>

namespace weft {

/// The values are bit numbers in sets of allowed blocks.
enum class BlockKind : std::uint8_t { Paragraph, BulletList, OrderedList, Quote, Code };

/// What kind of paragraph one line of rich text is.
struct Block {
  static constexpr std::uint8_t kMaxLevel = 3;

  BlockKind kind = BlockKind::Paragraph;
  /// Nesting depth; it has a meaning only for lists.
  std::uint8_t level = 0;

  constexpr bool is_list() const {
    return kind == BlockKind::BulletList || kind == BlockKind::OrderedList;
  }

  /// The left indent, in points, of text of this size.
  float indent_pt(float font_size) const;

  constexpr bool operator==(const Block& other) const {
    return kind == other.kind && (!is_list() || level == other.level);
  }
};

}  // namespace weft
