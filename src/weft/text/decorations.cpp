/*
 * Turns spans, highlights and strike-throughs into rectangles snapped mostly to whole pixels.
 * Backgrounds and underlines are found by walking the layout's items, whose ink leads back to a
 * span; highlights and strikes start from byte ranges and get their boxes from `range_boxes`.
 * Neighbouring backgrounds that look alike grow into one rectangle, so that rounded corners and
 * rings enclose the whole stretch. Results are appended in painting order and earlier entries of
 * `out` stay, apart from a background being extended on the current line.
 */
#include "weft/text/decorations.h"

#include <algorithm>
#include <cmath>
#include <ranges>

#include "weft/text/cursor.h"

namespace weft::text {
namespace {

constexpr float kCornerRadius = 4;

std::optional<Ring> scaled(std::optional<Ring> ring, float scale) {
  if (ring) ring->width *= scale;
  return ring;
}

std::optional<Ring> ring_around(const Span& span, std::span<const RingRange> rings) {
  // Later ranges win, and one of zero width is passed over, so it does not hide an earlier ring.
  // Ranges are half-open: [2, 5) and [5, 8) do not overlap.
  for (const RingRange& range : rings | std::views::reverse) {
    if (range.ring.width > 0 && range.start < span.end && span.start < range.end) return range.ring;
  }
  return std::nullopt;
}

// Needs a span that has a background. The height follows the capitals, not the line: a cap height
// of 20 on a baseline at 100 gives 73 to 111. `last_byte` is the nearer of the span's and the
// item's end less one, and the lower bound of 1 keeps the unsigned subtraction from wrapping at 0.
PaintedDeco background(const LineItem& item, const ShapedRun& run, const Span& span,
                       Point baseline_origin, float scale) {
  const float cap_height = run.metrics.cap_height.value_or(0.7f * run.font_size);
  const float padding = scale * span.background_padding;
  return {.rect = Rect::from_edges(std::round(baseline_origin.x + item.x - padding),
                                   std::round(baseline_origin.y - 1.35f * cap_height),
                                   std::round(baseline_origin.x + item.right() + padding),
                                   std::round(baseline_origin.y + 0.55f * cap_height)),
          .fill = *span.background,
          .radius = kCornerRadius * scale,
          .last_byte = std::max(std::min(span.end, item.text_end), 1u) - 1};
}

/// Joins a background to the one before it on its line when they look alike and their texts touch.
bool extend_background(PaintedDeco& last, const PaintedDeco& next, float padding) {
  // Both rectangles are padded, so touching texts overlap by twice the padding. With text meeting
  // at 50 and a padding of 3, one ends at 53 and the next starts at 47, and 47 + 6 is 53. The
  // tolerance absorbs the rounding of both edges.
  if (last.fill != next.fill || last.ring != next.ring ||
      std::abs(last.rect.right() - (next.rect.x + 2 * padding)) > 1.5f) {
    return false;
  }
  // The wider part sets the height, measured against the width of all that has been joined so far.
  if (next.rect.width > last.rect.width) {
    last.rect.y = next.rect.y;
    last.rect.height = next.rect.height;
  }
  last.rect.width = next.rect.right() - last.rect.x;
  last.last_byte = std::max(last.last_byte, next.last_byte);
  return true;
}

PaintedDeco underline(const Line& line, const LineItem& item, Color color, Point baseline_origin,
                      float scale) {
  // Between runs, rounding leaves no gap; at the line's end it must not fall short of the glyph.
  const bool ends_line = item.right() >= line.end_x() - 0.01f;
  // Inside a line, an end at 40.2 rounds to 40, as does the start of a run placed there, so the
  // two meet. At the line's end 40.2 becomes 41, while the small subtraction keeps 40.0004 at 40.
  const float end = ends_line ? std::ceil(item.right() - 0.001f) : std::round(item.right());
  const float left = std::round(baseline_origin.x + std::round(item.x));
  return {.rect = {left, std::round(baseline_origin.y + 2 * scale),
                   std::round(baseline_origin.x + end) - left, std::max(scale, 1.0f)},
          .fill = color};
}

// Takes the horizontal extent from the box but the vertical one from the reach of the highlighted
// text, plus one scaled unit above and below.
Rect highlight_rect(const Layout& layout, const RangeBox& box, const TextHighlight& highlight,
                    Point origin, float scale) {
  const Line line = layout.line(box.line);
  const VerticalReach reach = layout.reach(line, highlight.start, highlight.end);
  const float top = std::round(origin.y + line.baseline - reach.ascent - scale);
  const float bottom = std::round(origin.y + line.baseline + reach.descent + scale);
  const float padding = scale * highlight.padding;
  return {box.rect.x + origin.x - padding, top, box.rect.width + 2 * padding, bottom - top};
}

// Without a colour of its own, a strike takes that of the first coloured span that covers it
// whole. For a strike over [3, 9), a span over [3, 6) does not count.
Color strike_color(const StrikeRange& strike, std::span<const Span> spans, Color text_color) {
  if (strike.color) return *strike.color;
  const auto covering = std::ranges::find_if(spans, [&](const Span& span) {
    return span.color && span.start <= strike.start && span.end >= strike.end;
  });
  return covering == spans.end() ? text_color : *covering->color;
}

}  // namespace

void decorations_with_rings(const Layout& layout, std::span<const Span> spans,
                            std::span<const RingRange> rings, Point origin, float scale,
                            std::vector<PaintedDeco>& out) {
  const auto is_decorated = [](const Span& span) { return span.background || span.underline; };
  if (std::ranges::none_of(spans, is_decorated)) return;

  for (const Line& line : layout.lines()) {
    const Point baseline_origin{origin.x, origin.y + line.baseline};
    // An index rather than a pointer, since appending to `out` may move its elements. It starts
    // unset on each line, so backgrounds do not join across lines.
    std::optional<std::size_t> last_background;
    for (const LineItem& item : layout.items(line)) {
      const Ink ink = layout.ink(item);
      // Ink 0 stands for no span, and ink n for `spans[n - 1]`.
      if (ink == 0 || ink > spans.size() || item.advance <= 0) continue;
      const ShapedRun& run = layout.run(item);
      const Span& span = spans[ink - 1];
      if (span.background) {
        PaintedDeco deco = background(item, run, span, baseline_origin, scale);
        // The ring must be set before the join is tried, because differing rings keep two
        // backgrounds apart.
        deco.ring = scaled(ring_around(span, rings), scale);
        if (!last_background ||
            !extend_background(out[*last_background], deco, scale * span.background_padding)) {
          last_background = out.size();
          out.push_back(deco);
        }
      }
      if (span.underline && span.underline->a > 0) {
        out.push_back(underline(line, item, *span.underline, baseline_origin, scale));
      }
    }
  }
}

void highlight_decorations(const Layout& layout, std::span<const TextHighlight> highlights,
                           Point origin, float scale, std::vector<PaintedDeco>& out) {
  for (const TextHighlight& highlight : highlights) {
    if (highlight.color.a <= 0 && !highlight.ring) continue;
    // Clamping keeps `last_byte` inside the text: a highlight that ends at 100 in a text of 12
    // bytes gives 11. With an end of 0 there are no boxes, so `end - 1` is not reached.
    const std::uint32_t end = std::min(highlight.end, layout.text_length());
    // Boxes that touch come merged already.
    for (const RangeBox& box : range_boxes(layout, highlight.start, end, false)) {
      out.push_back({.rect = highlight_rect(layout, box, highlight, origin, scale),
                     .fill = highlight.color,
                     .radius = kCornerRadius * scale,
                     .ring = scaled(highlight.ring, scale),
                     .last_byte = end - 1});
    }
  }
}

void strike_decorations(const Layout& layout, std::span<const Span> spans,
                        std::span<const StrikeRange> strikes, Color text_color, Point origin,
                        float scale, std::vector<PaintedDeco>& out) {
  for (const StrikeRange& strike : strikes) {
    const Color color = strike_color(strike, spans, text_color);
    for (const RangeBox& box : range_boxes(layout, strike.start, strike.end, false)) {
      const Line line = layout.line(box.line);
      // The box covers text, so its line has a glyph run.
      const Layout::Items items = layout.items(line);
      // The first glyph run on the line sets the position and thickness for the whole box, even
      // where the struck text is in another run.
      const auto glyphs = std::ranges::find_if_not(
          items, [&](const LineItem& item) { return layout.is_box(item); });
      const FontMetrics& metrics = layout.run(*glyphs).metrics;
      const float offset =
          metrics.strike_offset != 0 ? metrics.strike_offset : 0.32f * metrics.ascent;
      // A whole number of pixels and at least one: a font thickness of 2.6 at scale 1 gives 3, and
      // 0.4 at scale 2 gives 2.
      const float thickness = std::max(1.0f, std::round(std::max(metrics.strike_thickness, scale)));
      out.push_back({.rect = {box.rect.x + origin.x, std::round(line.baseline + origin.y - offset),
                              box.rect.width, thickness},
                     .fill = color});
    }
  }
}

}  // namespace weft::text
