#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

// The lines of a layout and what lies on them. Lengths are in device pixels from the layout's
// top-left corner, and text ranges are [start, end) in bytes.
namespace weft::text {

/// The part of a shaped run that lies on one line: a glyph run, or a pill box. Its layout tells
/// what the run is (`Layout::run`).
struct LineItem {
  /// The run's position among the runs of its layout's shaping.
  std::uint32_t run = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t end_cluster = 0;
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  float x = 0;
  float advance = 0;
  /// What justification adds to each of its spaces.
  float space_stretch = 0;
  /// Its bidirectional level on this line.
  std::uint8_t level = 0;

  bool is_rtl() const { return level % 2 == 1; }
  float right() const { return x + advance; }
  /// Never true of a box.
  bool overlaps(std::size_t start, std::size_t end) const {
    return std::max<std::size_t>(text_start, start) < std::min<std::size_t>(text_end, end);
  }
};

struct Line {
  /// Includes the trailing white space and the line break.
  std::uint32_t text_start = 0;
  std::uint32_t text_end = 0;
  std::uint32_t first_cluster = 0;
  std::uint32_t end_cluster = 0;
  std::uint32_t first_item = 0;
  std::uint32_t end_item = 0;
  /// The line box, on whole pixels; one line's bottom is the next one's top.
  float top = 0;
  float bottom = 0;
  float baseline = 0;
  /// Of the tallest and the deepest font on the line.
  float ascent = 0;
  float descent = 0;
  float line_height = 0;
  /// The indent of its block, and what alignment adds to that.
  float inline_start = 0;
  float offset = 0;
  /// Includes the trailing white space.
  float advance = 0;
  float trailing_whitespace = 0;
  bool hard_break = false;
  bool rtl = false;

  float start_x() const { return inline_start + offset; }
  float end_x() const { return start_x() + advance; }
  float filled_width() const { return advance - trailing_whitespace; }
  /// The line box grown to hold its glyphs.
  float outer_top() const { return std::min(top, baseline - ascent); }
  float outer_bottom() const { return std::max(bottom, baseline + descent); }
};

/// How far some glyph runs reach above and below their baseline.
struct VerticalReach {
  float ascent = 0;
  float descent = 0;
};

/// What the line breaker needs to know whether another wrapping width would break a text the same
/// way. By default no other width would, as with centred text, whose lines move with the width.
struct RewrapRange {
  /// The longest stretch that had to fit, and the shortest that had to wrap.
  double fits = std::numeric_limits<double>::infinity();
  double wraps = -std::numeric_limits<double>::infinity();
  /// The room that the widest line that ends without wrapping takes up, its typed spaces too.
  float unwrapped = 0;
};

}  // namespace weft::text
