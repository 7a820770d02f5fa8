#pragma once

// The text of a node: laying it out, cutting it with an ellipsis, and finding things in it.
// Widths handed to and from the text system are device pixels; rectangles are points.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "weft/runtime/tree/node.h"
#include "weft/text/layout.h"
#include "weft_layout/compute.h"

namespace weft::text {
class TextSystem;
}

namespace weft::runtime {

inline constexpr std::string_view kEllipsis = "…";

/// A text this much too wide, in pixels, still counts as fitting.
inline constexpr float kFitTolerance = 0.5f;

inline bool overflows(const text::Layout& layout, float width) {
  return layout.width() > width + kFitTolerance;
}

struct CutText {
  text::LayoutRef layout;
  Elision elision;
};

/// The most graphemes that fit the width beside an ellipsis. There always is an ellipsis.
CutText truncated(text::TextSystem& text_system, const el::TextSpec& spec, float scale,
                  float width);
/// The first `max_lines` of the `full` layout ending in an ellipsis; nothing when all of it fits.
std::optional<CutText> clamped(text::TextSystem& text_system, const el::TextSpec& spec,
                               const text::Layout& full, float scale, float width);

/// Where a range of the whole text lies in the cut one. It is empty when the cut swallows it.
std::pair<std::uint32_t, std::uint32_t> elided_range(const Elision& cut, std::uint32_t start,
                                                     std::uint32_t end);
/// One for each span, so that glyphs find their colours by the same numbers.
std::vector<Span> elided_spans(const Elision& cut, std::span<const Span> spans);
/// Highlights, rings, strikes or pills, without those that end up empty.
template <class Ranged>
std::vector<Ranged> elided_ranges(const Elision& cut, const std::vector<Ranged>& ranges) {
  std::vector<Ranged> kept;
  for (Ranged range : ranges) {
    std::tie(range.start, range.end) = elided_range(cut, range.start, range.end);
    if (range.start < range.end) kept.push_back(std::move(range));
  }
  return kept;
}

/// The size of a text in points, for the layout solver.
Size measure_text(text::TextSystem& text_system, const el::TextSpec& spec,
                  weft_layout::AvailableSpace width, float scale);
/// Gives a node with a text the layout, and the cut, for the width it has.
void lay_out_text_in_place(text::TextSystem& text_system, Node& node, float scale);

// For a node with a laid-out text whose box lies at `rect`, as it shows its text.

struct LiveValues;

/// Where the layout's corner is, with the node drawn at `zoom`.
Point text_origin(const LiveValues& live, const Node& node, Rect rect, float scale, float zoom = 1);

struct TextExtent {
  /// What the glyphs cover, within the content box.
  Rect glyphs;
  Point origin;
};
TextExtent text_extent(const LiveValues& live, const Node& node, Rect rect, float scale);

/// Appends the boxes of a range of the whole text; one that touches the cut covers the ellipsis.
void text_range_boxes(const LiveValues& live, const Node& node, Rect rect, float scale,
                      std::size_t start, std::size_t end, std::vector<Rect>& boxes, float zoom = 1);
/// The smallest rectangle around those boxes.
std::optional<Rect> text_range_bounds(const LiveValues& live, const Node& node, Rect rect,
                                      float scale, std::size_t start, std::size_t end,
                                      float zoom = 1);
/// Whether an ellipsis or a fade hides some of the node's text.
bool text_is_cut(const LiveValues& live, const Node& node, float scale);

// Inputs.

/// The caret's byte in the displayed text.
std::size_t caret_index(const edit::TextEdit& edit, std::string_view displayed);
/// The least change of `scroll` (points) that keeps the caret within the visible width; in pixels.
float single_line_offset(const edit::TextEdit& edit, std::string_view displayed,
                         const text::Layout& layout, float scroll, float scale, float width);
/// The same, with the scroll remembered in `scrolls` for as long as the input is focused.
float single_line_scroll(std::unordered_map<KeyPath, float>& scrolls, const KeyPath& path,
                         const edit::TextEdit& edit, std::string_view displayed,
                         const text::Layout& layout, float scale, float width);

}  // namespace weft::runtime
