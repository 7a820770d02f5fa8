/*
 * Draws the rounded bars behind selected text. Both entries ask the layout for the boxes of a byte
 * range and place them through the frame; push_selection then searches the instances already in
 * the display list for a bar to widen or a chip to cover. That search relies on the texts before
 * it having been pushed first, and knows a bar by its colour, clip and radius.
 */
#include "weft/runtime/paint/selection_bars.h"

#include <algorithm>
#include <ranges>

#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

using display::Instance;

// In points.
constexpr float kRadius = 2;
constexpr float kWidestBridgedGap = 40;
/// How many instances back a neighbour is looked for.
constexpr std::size_t kLookBack = 256;

// Negative when the two are apart: spans 0 to 10 and 14 to 20 give -4.
float vertical_overlap(const Rect& a, const Rect& b) {
  return std::min(a.bottom(), b.bottom()) - std::max(a.y, b.y);
}

/// `bar`, starting at `left` and as tall as both.
Rect joined(const Rect& bar, const Rect& neighbour, float left) {
  return Rect::from_edges(left, std::min(bar.y, neighbour.y), std::max(bar.right(), left),
                          std::max(bar.bottom(), neighbour.bottom()));
}

void push_joined_bar(const TextCanvas& canvas, Rect bar, display::Premul color) {
  const float scale = canvas.frame.pixel_scale * canvas.frame.zoom;
  const float radius = kRadius * scale;
  const float widest_gap = kWidestBridgedGap * scale;
  const Instance* chip = nullptr;
  bool painted_over = false;

  for (Instance& other :
       canvas.list.instances | std::views::reverse | std::views::take(kLookBack)) {
    // What lies in another layer is seen through another opacity, clip or turn.
    const display::Kind kind = other.kind();
    if (kind == display::Kind::LayerBegin || kind == display::Kind::LayerEnd) break;
    if (kind != display::Kind::Box) continue;
    const display::Box box = other.as_box();
    const Rect& rect = other.rect;
    const float overlap = vertical_overlap(rect, bar);

    if (box.fill != color) {
      if (!(box.fill.a > 0)) continue;
      // Any earlier bar now has something drawn above it, and widening it in place would put the
      // new part underneath.
      painted_over = true;
      // The box must reach in from the left and be at most 1.8 bars tall, which rules out large
      // backgrounds.
      const bool starts_inside = rect.x >= bar.x - widest_gap && rect.x < bar.x &&
                                 rect.right() > bar.x && rect.height <= 1.8f * bar.height;
      if (!chip && starts_inside && overlap > 0.6f * bar.height) chip = &other;
      continue;
    }
    const float gap = bar.x - rect.right();
    // A gap down to -1 is accepted, so bars that overlap by a pixel still join.
    if (other.clip != canvas.clip.bounds || box.radii != Corners::all(radius) || gap < -1 ||
        gap > widest_gap || !(overlap > 0.6f * std::min(rect.height, bar.height))) {
      continue;
    }
    if (painted_over) {
      return canvas.fill(joined(bar, rect, std::min(rect.right(), bar.x)), color, radius);
    }
    // Widening the bar in the list, with no second one pushed, keeps a translucent colour from
    // being laid down twice.
    other.rect = joined(bar, rect, rect.x);
    return;
  }
  // A selection that begins inside a chip covers all of it.
  canvas.fill(chip ? joined(bar, chip->rect, chip->rect.x) : bar, color, radius);
}

}  // namespace

void push_field_selection(const TextCanvas& canvas, const text::Layout& layout, std::size_t start,
                          std::size_t end, Color color) {
  const TextFrame& frame = canvas.frame;
  for (const text::RangeBox& box : text::range_boxes(layout, start, end, true)) {
    canvas.fill(frame.place(box.rect), canvas.ink(color), kRadius * frame.pixel_scale * frame.zoom);
  }
}

void push_selection(const TextCanvas& canvas, const text::Layout& layout, std::size_t start,
                    std::size_t end, Color color) {
  for (const text::RangeBox& box : text::range_boxes(layout, start, end, true)) {
    push_joined_bar(canvas, canvas.frame.place(box.rect), canvas.ink(color));
  }
}

}  // namespace weft::runtime
