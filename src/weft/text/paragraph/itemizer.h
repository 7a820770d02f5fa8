#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "weft/text/paragraph/segmenter.h"
#include "weft/text/paragraph/style_table.h"

namespace weft::text {

/// Consecutive graphemes that are shaped in one go: one style, face, script and direction, and no
/// line break or pill edge inside. A change of colour alone does not end an item, so colouring
/// never moves a glyph.
struct Item {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  std::uint32_t style = 0;
  const FaceRef* face = nullptr;
};

/// Where a pill's box goes: before the given grapheme.
struct PillEdge {
  std::uint32_t grapheme = 0;
  bool is_start = false;
  std::uint32_t pill = 0;

  /// At one place, a pill ends before the next starts.
  auto operator<=>(const PillEdge&) const = default;
};

/// The second stage of shaping: graphemes get their styles and faces, and are grouped into items.
/// The results hold until the next text.
class Itemizer {
 public:
  explicit Itemizer(FontLibrary& fonts) : fonts_(fonts), styles_(fonts) {}

  void itemize(const LayoutRequest& request, const Segmenter& graphemes);

  std::span<const Item> items() const { return items_; }
  /// In text order. Each lies between two items, or at an end of the text.
  std::span<const PillEdge> pill_edges() const { return pill_edges_; }
  const StyleTable& styles() const { return styles_; }
  Ink ink_of(std::size_t grapheme) const { return looks_[grapheme].ink; }

 private:
  struct Look {
    Ink ink = 0;
    std::uint32_t style = 0;
    bool at_pill_edge = false;
  };

  void apply_spans(const LayoutRequest& request, const Segmenter& graphemes);
  void place_pills(const LayoutRequest& request, const Segmenter& graphemes);
  void group(const Segmenter& graphemes);
  const FaceRef* face_for(std::uint32_t style, std::u32string_view characters);

  FontLibrary& fonts_;
  StyleTable styles_;
  /// One for each grapheme, and one for the end.
  std::vector<Look> looks_;
  std::vector<Item> items_;
  std::vector<PillEdge> pill_edges_;
};

}  // namespace weft::text
