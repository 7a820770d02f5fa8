/*
 * Translates between byte indices, clusters and places on the laid-out lines. Carets go from an
 * index to a cluster and then to one of its edges; hit testing goes from a point to a line, an
 * item, a cluster and back to an index. Moving by line joins the two, taking the caret's x to the
 * neighbouring line. Ranges are turned into a span of clusters, whose extents are merged into
 * boxes. Nothing is kept between calls, so the layout is the sole source of positions.
 */
#include "weft/text/cursor.h"

#include <algorithm>

namespace weft::text {
namespace {

/// Pieces of a range that are this close count as one.
constexpr float kMergeGap = 0.5f;

/// The first cluster after the position of a byte. A pill's end box lies before that position and
/// its start box after it, so that a caret stands outside the chip.
std::uint32_t cluster_after(const Layout& layout, std::size_t index) {
  // If the index belongs to cluster 2 and cluster 1 is a pill's start box, the result is 1, so the
  // caret stands before the box.
  std::uint32_t after = layout.cluster_at(index);
  while (after > 0 && layout.cluster(after - 1).kind == Cluster::Kind::PillStart) --after;
  return after;
}

struct CaretPlace {
  std::size_t line = 0;
  float x = 0;
};

/// Where the cluster begins, or ends, in its reading direction.
CaretPlace cluster_edge(const Layout& layout, std::uint32_t cluster, bool trailing) {
  // The line's start is the fallback for a cluster that no item holds, such as the one past the
  // end of a text that ends in a hard break.
  const std::size_t line = layout.line_of_cluster(cluster);
  const Line at = layout.line(line);
  CaretPlace place{line, at.start_x()};
  for (const LineItem& item : layout.items(at)) {
    if (cluster < item.first_cluster || cluster >= item.end_cluster) continue;
    layout.for_each_cluster(item, [&](std::uint32_t index, float left, float advance) {
      if (index == cluster) place.x = trailing != item.is_rtl() ? left + advance : left;
    });
  }
  return place;
}

// Prefers the leading edge of the cluster after the index. The trailing edge of the one before
// serves for upstream cursors and at the text's end, where no cluster follows. It is ruled out
// after a hard break, since that edge lies on the line above.
CaretPlace caret_place(const Layout& layout, Cursor cursor) {
  const std::uint32_t after = cluster_after(layout, cursor.index);
  const bool can_trail = after > 0 && !layout.cluster(after - 1).is_hard_break();
  const bool wants_to_trail =
      cursor.affinity == Affinity::Upstream || after == layout.cluster_count();
  return can_trail && wants_to_trail ? cluster_edge(layout, after - 1, true)
                                     : cluster_edge(layout, after, false);
}

Cursor cursor_beside(const Layout& layout, std::uint32_t index, bool trailing) {
  const Cluster cluster = layout.cluster(index);
  // Either half of a box gives the same answer: a start box leads to the index before the pill, an
  // end box to the one after it.
  if (cluster.is_box()) trailing = cluster.kind == Cluster::Kind::PillEnd;
  // The index past a hard break belongs to the next line, so both halves of the break give the
  // index before it.
  if (!trailing || cluster.is_hard_break()) return {cluster.text_start, Affinity::Downstream};
  return {layout.cluster(index + 1).text_start, Affinity::Upstream};
}

/// Collects the boxes of a range of clusters, line by line.
class BoxCollector {
 public:
  // Needs `first` < `end`, which `range_boxes` checks: `run` looks up the line of `end - 1`, which
  // would wrap at 0.
  BoxCollector(const Layout& layout, std::uint32_t first, std::uint32_t end, bool include_pills)
      : layout_(layout), first_(first), end_(end), include_pills_(include_pills) {}

  std::vector<RangeBox> run() && {
    const std::size_t last_line = layout_.line_of_cluster(end_ - 1);
    for (std::size_t line = layout_.line_of_cluster(first_); line <= last_line; ++line) {
      for (const LineItem& item : layout_.items(layout_.line(line))) {
        const bool in_range = item.first_cluster < end_ && item.end_cluster > first_;
        if (in_range && (include_pills_ || !layout_.is_box(item))) add_item(line, item);
      }
    }
    return std::move(boxes_);
  }

 private:
  void add_item(std::size_t line, const LineItem& item) {
    const Layout::Shaping part = layout_.shaping(item);
    layout_.for_each_cluster(item, [&](std::uint32_t index, float left, float advance) {
      if (index < first_ || index >= end_) return;
      // A line break gets a marker a quarter of the font's height wide: ascent 12 and descent 4
      // give 4. In right-to-left text it extends to the left of the break's position.
      if (part.text->clusters[index - part.first_cluster].is_hard_break()) {
        const FontMetrics& metrics = layout_.run(item).metrics;
        advance = (metrics.ascent + metrics.descent) / 4;
        if (item.is_rtl()) left -= advance;
      }
      if (advance > 0) add(line, left, left + advance);
    });
  }

  void add(std::size_t line_index, float left, float right) {
    RangeBox* last = boxes_.empty() ? nullptr : &boxes_.back();
    if (last != nullptr && last->line == line_index && left <= last->rect.right() + kMergeGap) {
      // The maximum keeps a box from shrinking when the added piece ends inside it. A box from 10
      // to 20 and a piece from 20.4 to 30 become one box 20 wide.
      last->rect.width = std::max(last->rect.width, right - last->rect.x);
      return;
    }
    const Line line = layout_.line(line_index);
    boxes_.push_back(
        {Rect::from_edges(left, line.outer_top(), right, line.outer_bottom()), line_index});
  }

  const Layout& layout_;
  std::uint32_t first_;
  std::uint32_t end_;
  bool include_pills_;
  std::vector<RangeBox> boxes_;
};

}  // namespace

Rect cursor_geometry(const Layout& layout, Cursor cursor, float caret_width) {
  const CaretPlace place = caret_place(layout, cursor);
  const Line line = layout.line(place.line);
  return {place.x, line.outer_top(), caret_width, line.outer_bottom() - line.outer_top()};
}

Cursor cursor_from_point(const Layout& layout, Point point) {
  const Line line = layout.line(layout.line_at(point.y));
  const Layout::Items items = layout.items(line);
  if (items.empty()) return {line.text_start, Affinity::Downstream};

  // Beyond either end of the line, its outermost cluster is hit.
  const LineItem item = *std::find_if(items.begin(), items.end() - 1, [&](const LineItem& each) {
    return each.right() >= point.x;
  });
  Cursor cursor;
  bool found = false;
  // The cursor is overwritten cluster by cluster until one reaches the point, so a point beyond
  // the item keeps the last cluster. With clusters at 0 to 10 and 10 to 20, x = 16 stops at the
  // second, in its right half.
  layout.for_each_cluster(item, [&](std::uint32_t index, float left, float advance) {
    if (found) return;
    const bool right_half = point.x - left > advance / 2;
    // The right half of a right-to-left cluster is its leading half.
    cursor = cursor_beside(layout, index, right_half != item.is_rtl());
    found = left + advance >= point.x;
  });
  return cursor;
}

std::size_t line_edge(const Layout& layout, std::size_t index, bool to_end) {
  // The downstream default puts an index at a soft wrap on the lower line.
  const Line line = layout.line(caret_place(layout, {index}).line);
  if (!to_end) return line.text_start;
  return line.hard_break ? layout.cluster(line.end_cluster - 1).text_start : line.text_end;
}

std::optional<std::size_t> move_line(const Layout& layout, std::size_t index, bool down) {
  const CaretPlace place = caret_place(layout, {index});
  if (down && place.line + 1 == layout.line_count()) return std::nullopt;
  if (!down && place.line == 0) return 0;
  const Line target = layout.line(down ? place.line + 1 : place.line - 1);
  // Aims at the middle of the target line's height, so that the hit test picks that line, and
  // drops the affinity found there.
  return cursor_from_point(layout, {place.x, (target.top + target.bottom) / 2}).index;
}

std::vector<RangeBox> range_boxes(const Layout& layout, std::size_t start, std::size_t end,
                                  bool include_pills) {
  const std::uint32_t first = cluster_after(layout, start);
  const std::uint32_t last = cluster_after(layout, end);
  if (first >= last) return {};
  return BoxCollector(layout, first, last, include_pills).run();
}

}  // namespace weft::text
