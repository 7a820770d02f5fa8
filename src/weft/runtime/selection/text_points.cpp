/*
 * Maps a window point to a byte in a drawn text. For a group, the visible member texts are
 * gathered from top to bottom and merged into lines; the point then picks a line, the horizontally
 * nearest text in it, and the byte within that text. Points outside the lines snap to the start or
 * end of one. Trimming of uncopied edges, which word selection uses, is here too.
 */
#include "weft/runtime/selection/text_points.h"

#include <algorithm>
#include <span>
#include <utility>
#include <vector>

#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

struct TextBox {
  NodeIndex node;
  Rect rect;
};

/// Texts whose boxes overlap vertically.
struct Line {
  // A view into the sorted boxes, which must outlive the line and stay unchanged.
  std::span<const TextBox> boxes;
  float top;
  float bottom;

  // First and last go by tree order, not by position on the screen.
  NodeIndex first() const { return std::ranges::min(boxes, {}, &TextBox::node).node; }
  NodeIndex last() const { return std::ranges::max(boxes, {}, &TextBox::node).node; }
  NodeIndex nearest(float x) const {
    const auto distance = [&](const TextBox& box) {
      // Zero within the box's width, else the gap to its nearer side: a box from 10 to 50 is 10
      // away from x 60.
      return std::max({box.rect.x - x, x - box.rect.right(), 0.0f});
    };
    return std::ranges::min(boxes, {}, distance).node;
  }
};

/// From top to bottom.
std::vector<TextBox> visible_members(const DrawnTexts& drawn, NodeIndex group) {
  const NodeTree& tree = drawn.tree;
  std::vector<TextBox> boxes;
  for (NodeIndex index = group + 1; index < tree.subtree_end(group); ++index) {
    if (!drawn.texts.is_member(index, tree[group].path)) continue;
    // Only the drawn box says where a scrolled text is, and one that the paint skipped has none.
    const auto box = drawn.records.drawn_box(tree, index);
    // The clip is in pixels and the drawn box is not: at a scale of 2, a clip edge at 200 becomes
    // 100.
    const Rect clip = drawn.records.screen_clip_of(tree, index).scaled(1 / drawn.pixel_scale);
    if (box && clip.right() > box->x && box->right() > clip.x && clip.bottom() > box->y &&
        box->bottom() > clip.y) {
      boxes.push_back({index, *box});
    }
  }
  std::ranges::stable_sort(boxes, {}, [](const TextBox& box) { return box.rect.y; });
  return boxes;
}

// The boxes must be sorted by top. A line's bottom grows as boxes join: 0 to 20, 10 to 40 and 30
// to 50 form one line, though the first and third do not overlap. A box that starts exactly at the
// bottom opens a new line.
std::vector<Line> lines_of(std::span<const TextBox> boxes) {
  std::vector<Line> lines;
  for (const TextBox& box : boxes) {
    if (lines.empty() || box.rect.y >= lines.back().bottom) {
      lines.push_back({{&box, 1}, box.rect.y, box.rect.bottom()});
      continue;
    }
    Line& line = lines.back();
    line.boxes = {line.boxes.data(), line.boxes.size() + 1};
    line.bottom = std::max(line.bottom, box.rect.bottom());
  }
  return lines;
}

}  // namespace

edit::ByteRange trim_uncopied(const el::TextSpec& text, edit::ByteRange range) {
  edit::ByteRange trimmed = range;
  // Uncopied ranges may touch, in any order.
  for (edit::ByteRange before; !trimmed.empty() && std::exchange(before, trimmed) != trimmed;) {
    for (const el::SkipRange& skip : text.skip_ranges) {
      if (skip.start <= trimmed.start && trimmed.start < skip.end) trimmed.start = skip.end;
      if (skip.start < trimmed.end && trimmed.end <= skip.end) trimmed.end = skip.start;
    }
  }
  return trimmed.empty() ? range : trimmed;
}

edit::ByteRange unit_in(const el::TextSpec& text, std::size_t index, TextUnit unit) {
  const edit::ByteRange range = unit_at(text.content, index, unit);
  return unit == TextUnit::Word ? trim_uncopied(text, range) : range;
}

std::optional<std::size_t> DrawnTexts::index_at(NodeIndex index, Point point) const {
  const Node& node = tree[index];
  const Cold<el::TextSpec>& text = live.shown_text(node);
  const text::LayoutRef& layout = live.shown_layout(node);
  if (!text || !layout) return std::nullopt;
  const Point local = records.local_point(tree, index, point, pixel_scale) -
                      text_origin(live, node, Rect::at({}, node.rect.size()), pixel_scale);
  std::size_t offset = text::cursor_from_point(*layout, local * pixel_scale).index;
  // The layout holds the ellipsis in place of the cut, so offsets behind it must be shifted. With
  // a cut from 10 to 30 and an ellipsis of 3 bytes, 10 stays, 11 to 13 become 30, and 15 becomes
  // 32. The `max` keeps the unsigned subtraction from wrapping.
  if (const auto& cut = live.shown_elision(node); cut && offset > cut->start) {
    const std::size_t behind = cut->start + kEllipsis.size();
    offset = cut->end + std::max(offset, behind) - behind;
  }
  return std::min(offset, text->content.size());
}

std::optional<TextPosition> DrawnTexts::position_in_group(NodeIndex group, Point point,
                                                          TextOrder anchor) const {
  const std::vector<TextBox> boxes = visible_members(*this, group);
  const std::vector<Line> lines = lines_of(boxes);
  if (lines.empty()) return std::nullopt;
  const auto start_of = [&](const Line& line) {
    return TextPosition{texts.mounted(line.first()), 0};
  };
  const auto end_of = [&](const Line& line) {
    return TextPosition{texts.mounted(line.last()),
                        live.shown_text(tree[line.last()])->content.size()};
  };

  // Finds the first line whose bottom is below the point. The search is valid because lines do not
  // overlap and so their bottoms ascend.
  const auto line = std::ranges::upper_bound(lines, point.y, {}, &Line::bottom);
  if (line == lines.end()) return end_of(lines.back());
  if (point.y < line->top) {
    if (line == lines.begin()) return start_of(*line);
    // In a gap, the selection should not take in a line the pointer has not reached. With lines at
    // 0 to 20 and 30 to 50 and y 25, an anchor in the first gives the end of the first; an anchor
    // in or below the second gives the start of the second.
    return TextOrder::of_node(line->first()) > anchor ? end_of(*std::prev(line)) : start_of(*line);
  }
  const NodeIndex nearest = line->nearest(point.x);
  const auto offset = index_at(nearest, point);
  if (!offset) return std::nullopt;
  return TextPosition{texts.mounted(nearest), *offset};
}

}  // namespace weft::runtime
