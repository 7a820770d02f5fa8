#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <vector>

#include "weft/text/shaped_text.h"

// A text broken into lines. Lengths are in device pixels from the layout's top-left corner, and
// text ranges are [start, end) in bytes.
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

class Layout {
 public:
  Layout(std::shared_ptr<const ShapedText> shaped, std::vector<Line> lines,
         std::vector<LineItem> items, float width, float height, RewrapRange rewrap = {});

  /// Of the widest line with its indent. Spaces at a soft wrap hang, and do not count.
  float width() const { return width_; }
  float height() const { return height_; }
  std::uint32_t text_length() const { return shaped_->text_length(); }

  /// Never empty: an empty text, and the end of a text that ends in a line break, have a line.
  std::span<const Line> lines() const { return lines_; }
  /// From left to right.
  std::span<const LineItem> items(const Line& line) const {
    return {items_.data() + line.first_item, items_.data() + line.end_item};
  }
  /// The shaped run that the item is part of.
  const ShapedRun& run(const LineItem& item) const { return shaped_->runs[item.run]; }
  /// Whether the item is a pill box rather than glyphs.
  bool is_box(const LineItem& item) const { return run(item).font == nullptr; }
  /// The position of the line that holds `y`, or of the nearest one.
  std::size_t line_at(float y) const;
  /// The reach of the line's glyph runs that overlap a text range; zero when none does.
  VerticalReach reach(const Line& line, std::size_t start, std::size_t end) const;

  const ShapedText& shaped() const { return *shaped_; }
  const std::shared_ptr<const ShapedText>& shared_shaping() const { return shaped_; }
  /// See `breaks_alike`.
  const RewrapRange& rewrap() const { return rewrap_; }

  /// Hands its lines and items over, leaving it without any, so that whoever holds the only
  /// reference can lay the next text out in their memory.
  void give_up_arrays(std::vector<Line>& lines, std::vector<LineItem>& items);

  /// Calls `visit(cluster index, left, advance)` for the item's clusters from left to right.
  template <typename Visit>
  void for_each_cluster(const LineItem& item, Visit&& visit) const {
    double left = item.x;  // A float would drift along a very long line.
    for (std::uint32_t step = 0; step < item.end_cluster - item.first_cluster; ++step) {
      const auto index = item.is_rtl() ? item.end_cluster - 1 - step : item.first_cluster + step;
      const Cluster& cluster = shaped_->clusters[index];
      const float advance =
          cluster.advance + (cluster.kind == Cluster::Kind::Space ? item.space_stretch : 0);
      visit(index, static_cast<float>(left), advance);
      left += static_cast<double>(advance);
    }
  }

 private:
  std::shared_ptr<const ShapedText> shaped_;
  std::vector<Line> lines_;
  std::vector<LineItem> items_;
  float width_;
  float height_;
  RewrapRange rewrap_;
};

/// The shared handle that the text system hands out. It may outlive the text system.
using LayoutRef = std::shared_ptr<const Layout>;

/// By how many points the shown height of a text that is still growing lags behind its layout: a
/// freshly begun last line hides most of its height, a full one none.
float stream_height_lag(const Layout& layout, float width_px, float scale);

}  // namespace weft::text
