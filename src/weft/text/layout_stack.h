#pragma once

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "weft/text/line.h"
#include "weft/text/shaped_text.h"

// A long text's layout kept as the layouts of its paragraphs, in chunks, so that an edit makes a
// new stack that shares every chunk but the ones it touched. Nothing in it is absolute but the
// sums: each paragraph's lines, items and shaping count from its own start.
namespace weft::text {

class Layout;

/// Counts of what a run of paragraphs takes up in the whole text, or where one begins in it.
struct StackExtent {
  std::uint32_t paragraphs = 0;
  std::uint32_t text = 0;
  std::uint32_t clusters = 0;
  std::uint32_t glyphs = 0;
  std::uint32_t runs = 0;
  std::uint32_t items = 0;
  std::uint32_t lines = 0;
  /// The spans that end before the next paragraph begins and not before this one does.
  Ink spans = 0;
  /// Of its lines, summed unrounded: sums of line heights are exact in a double.
  double height = 0;

  StackExtent& operator+=(const StackExtent& other) {
    paragraphs += other.paragraphs;
    text += other.text;
    clusters += other.clusters;
    glyphs += other.glyphs;
    runs += other.runs;
    items += other.items;
    lines += other.lines;
    spans += other.spans;
    height += other.height;
    return *this;
  }
  friend StackExtent operator+(StackExtent a, const StackExtent& b) { return a += b; }
};

/// A paragraph laid out alone, which any number of stacks share. Immutable once made.
struct StackedParagraph {
  /// Its own layout, with the line feed that ends it, and its shaping.
  std::shared_ptr<const Layout> own;
  /// Its widest line's, and what its lines say of other widths.
  float width = 0;
  RewrapRange rewrap;
  /// The height above each of its lines, and below the last.
  std::vector<double> tops;
  /// What it adds to the whole text, but for the spans, which depend on its place.
  StackExtent size;
  /// Whether its layout ends in the empty line after a line feed, which only the text's last
  /// paragraph keeps.
  bool trailing_line = false;
  bool has_rtl_line = false;
};

/// What a stack holds of a paragraph at its place.
struct StackEntry {
  std::shared_ptr<const StackedParagraph> paragraph;
  /// See `StackExtent::spans`.
  Ink spans = 0;

  StackExtent extent() const {
    StackExtent extent = paragraph->size;
    extent.spans = spans;
    return extent;
  }
};

/// What a chunk's lines say of the width they break at, gathered as the whole text's would be.
struct StackBreaks {
  float width = 0;
  RewrapRange rewrap{.fits = -std::numeric_limits<double>::infinity(),
                     .wraps = std::numeric_limits<double>::infinity()};
  bool rewrap_open = true;
  bool has_rtl_line = false;

  void add(const StackBreaks& other);
  void add(const StackedParagraph& paragraph);
};

struct StackChunk {
  std::vector<StackEntry> entries;
  /// Where each entry begins within the chunk, and one more for the chunk's end.
  std::vector<StackExtent> starts;
  StackBreaks breaks;

  explicit StackChunk(std::vector<StackEntry> entries);
};

/// A paragraph found in a stack, and where it begins in the whole text.
struct StackPlace {
  const StackedParagraph* paragraph = nullptr;
  StackExtent at;
  bool is_last = false;
};

class LayoutStack {
 public:
  /// Not empty.
  explicit LayoutStack(std::vector<std::shared_ptr<const StackChunk>> chunks);

  const std::vector<std::shared_ptr<const StackChunk>>& chunks() const { return chunks_; }
  /// Where each chunk begins, and one more for the end of the text.
  const std::vector<StackExtent>& starts() const { return starts_; }
  const StackExtent& total() const { return starts_.back(); }
  const StackBreaks& breaks() const { return breaks_; }
  /// Whether the last paragraph's empty line after its line feed ends the text.
  bool has_trailing_line() const { return trailing_line_; }
  std::size_t line_count() const { return total().lines + (trailing_line_ ? 1 : 0); }

  /// The paragraph whose share of a count holds `value`: the last for one past the end.
  StackPlace find(std::uint32_t StackExtent::* count, std::uint32_t value) const;
  /// The paragraph at a position among them.
  StackPlace paragraph(std::size_t index) const {
    return find(&StackExtent::paragraphs, static_cast<std::uint32_t>(index));
  }
  /// The chunk that holds the paragraph at a position, and where that chunk begins.
  std::size_t chunk_of(std::size_t paragraph) const;

 private:
  std::vector<std::shared_ptr<const StackChunk>> chunks_;
  std::vector<StackExtent> starts_;
  StackBreaks breaks_;
  bool trailing_line_ = false;
};

}  // namespace weft::text
