#pragma once

#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "weft/text/layout.h"

// How the paragraph cache stacks paragraphs, each shaped and broken on its own, into the arrays
// of the whole text, as shaping and breaking the whole text would have made them.
namespace weft::text::stacking {

/// One paragraph of the whole text, as the paragraph cache keeps it.
struct Paragraph {
  const ShapedText* shaped;
  /// Its own lines, when the whole text is broken paragraph by paragraph.
  const Layout* lines;
  std::uint32_t text_start;
  /// How many of the whole text's spans end before it.
  Ink spans_before;
};

/// What one paragraph takes up of the whole text's arrays.
struct Piece {
  std::uint64_t key = 0;
  std::uint32_t text_length = 0;
  /// How many of the whole text's spans end before it.
  std::uint32_t spans_before = 0;
  std::uint32_t clusters = 0;
  std::uint32_t glyphs = 0;
  std::uint32_t runs = 0;
  std::uint32_t items = 0;

  /// Whether it takes the same place in both texts' arrays, given the same place before it.
  bool same_as(const Piece& other) const {
    return key == other.key && text_length == other.text_length;
  }
};

/// Where a paragraph's share begins in each of a whole text's arrays.
struct Offsets {
  std::uint32_t text = 0;
  std::uint32_t clusters = 0;
  std::uint32_t glyphs = 0;
  std::uint32_t runs = 0;
  std::uint32_t items = 0;
};

/// The sizes of a run of pieces.
Offsets sum(std::span<const Piece> pieces);
/// Where the paragraph after `piece` begins.
Offsets past(Offsets at, const Piece& piece);

/// The lines that a paragraph adds to the whole text: one that ends in a line feed leaves out
/// the empty line that would follow it alone.
std::span<const Line> stacked_lines(const Layout& own, bool last);
std::uint32_t item_count(std::span<const Line> lines);

/// Fills the whole text's shaping from its paragraphs, in the arrays' memory.
void fill_shaping(ShapedText& whole, std::span<const Paragraph> paragraphs,
                  std::span<const Piece> pieces);
/// Fills the whole text's items from its paragraphs' lines, naming its runs.
void fill_items(std::vector<LineItem>& items, std::span<const Paragraph> paragraphs,
                std::span<const Piece> pieces);

/// Rewrites the arrays of a text that was laid out from the paragraphs `before` for one of the
/// paragraphs `after`, where they share paragraphs at either end: only those in between are
/// written, and those after them move along. Declines, leaving the arrays alone, where that
/// would take more memory than they have.
bool splice(ShapedText& whole, std::vector<LineItem>& items, std::span<const Piece> before,
            std::span<const Piece> after, std::span<const Paragraph> paragraphs);

inline bool is_open(const RewrapRange& range) {
  return range.fits != std::numeric_limits<double>::infinity();
}

/// Stacks the paragraphs' lines as breaking the whole text would have: a line's top is rounded
/// from the height above it, fraction and all.
class LineStacker {
 public:
  LineStacker(std::vector<Line>& lines, bool rewraps) : lines_(lines), rewrap_open_(rewraps) {
    lines_.clear();
  }

  void append(const Layout& own, std::span<const Line> lines, const Offsets& at);

  float width() const { return width_; }
  float height() const { return static_cast<float>(height_); }
  RewrapRange rewrap() const { return rewrap_open_ ? rewrap_ : RewrapRange{}; }

 private:
  std::vector<Line>& lines_;
  double height_ = 0;
  float width_ = 0;
  bool rewrap_open_;
  RewrapRange rewrap_{.fits = -std::numeric_limits<double>::infinity(),
                      .wraps = std::numeric_limits<double>::infinity()};
};

}  // namespace weft::text::stacking
