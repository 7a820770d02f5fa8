/*
 * Shows links that are hovered, pressed or focused by changing the decorations of their text.
 * resolve runs first and stores a look with a byte range for each such link; decorate then turns
 * the looks into boxes and underlines, line by line. Where a matching decoration is already there
 * it is recoloured, so that the two don't lie on top of each other.
 */
#include "weft/runtime/paint/link_looks.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/paint/text_frame.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

using text::PaintedDeco;

/// Two decorations whose edges are this close, in pixels, stand for the same thing.
constexpr float kSameEdge = 1.5f;

bool same_edge(float a, float b) {
  return std::abs(a - b) <= kSameEdge;
}

// The first coloured span that holds the byte wins, and a span's end is not part of it.
Color color_at(const el::TextSpec& text, std::uint32_t byte, Color text_color) {
  for (const Span& span : text.spans) {
    if (span.color && span.start <= byte && byte < span.end) return *span.color;
  }
  return text_color;
}

float padding_of(const el::TextSpec& text, const Link& link) {
  for (const Span& span : text.spans) {
    // Ranges that merely touch don't overlap: a background over 3 to 8 gives nothing to a link
    // from 8 to 12. The result is unscaled; decorate multiplies it.
    if (span.background && span.start < link.end && link.start < span.end) {
      return span.background_padding;
    }
  }
  return 2;
}

/// A link that already has a background, or a ringed one made of several, is drawn on that.
void add_box(const PaintedDeco& box, bool filled, bool text_has_rings,
             std::vector<PaintedDeco>& decorations) {
  const Rect& rect = box.rect;
  // Sideways the other box must fit inside, give or take the tolerance, but up and down an overlap
  // is enough, as heights may differ. A radius above 0 tells boxes from underlines.
  const auto lies_within = [&](const PaintedDeco& other) {
    return other.radius > 0 && other.rect.x >= rect.x - kSameEdge &&
           other.rect.right() <= rect.right() + kSameEdge && other.rect.y < rect.bottom() &&
           other.rect.bottom() > rect.y;
  };
  bool ringed = false, starts = false, ends = false;
  for (const PaintedDeco& other : decorations) {
    if (!lies_within(other)) continue;
    ringed |= other.ring.has_value();
    starts |= same_edge(other.rect.x, rect.x);
    ends |= same_edge(other.rect.right(), rect.right());
  }
  // The pieces must reach both edges together. For a box from 10 to 110, pieces from 10 to 60 and
  // from 60 to 110 qualify, though neither matches its width alone.
  const bool pieced = text_has_rings && ringed && starts && ends;

  bool carried = false;
  for (PaintedDeco& other : decorations) {
    const bool matches = same_edge(other.rect.x, rect.x) && same_edge(other.rect.width, rect.width);
    if (!lies_within(other) || !(pieced || matches)) continue;
    // A look with only a border has an empty fill, which must not wipe out the background that is
    // there.
    if (filled) other.fill = box.fill;
    if (box.ring) other.ring = box.ring;
    carried = true;
  }
  if (!carried) decorations.push_back(box);
}

void add_underline(const PaintedDeco& line, std::vector<PaintedDeco>& decorations) {
  const auto own = std::ranges::find_if(decorations, [&](const PaintedDeco& other) {
    return other.radius == 0 && same_edge(other.rect.x, line.rect.x) &&
           same_edge(other.rect.y, line.rect.y) && same_edge(other.rect.width, line.rect.width);
  });
  if (own == decorations.end()) {
    decorations.push_back(line);
  } else {
    // Only the colour changes; the line keeps its own thickness and exact place.
    own->fill = line.fill;
  }
}

}  // namespace

void LinkLooks::resolve(const TextFrame& frame, LinkStates states,
                        std::optional<std::size_t> focused, Color text_color) {
  const el::TextSpec& text = frame.text;
  for (std::size_t index = 0; index < text.links.size(); ++index) {
    const Link& link = text.links[index];
    // An absent state is unequal to any index, so it selects no link.
    if (index != states.pressed && index != states.hovered && index != focused) continue;
    LinkPaint paint = link.hover;
    if (index == states.pressed) {
      // Pressed goes before hovered, and hovered before focused. A missing press or focus look
      // falls back to the hover look.
      paint = link.press.value_or(paint);
    } else if (index != states.hovered) {
      paint = link.focus.value_or(paint);
      // A focused link with no look at all would show nothing, so it gets an underline in the
      // colour of its first byte.
      if (paint == LinkPaint{}) paint.underline = color_at(text, link.start, text_color);
    }
    const auto [start, end] = shown_range(frame, link.start, link.end);
    if (start < end) looks_.push_back({paint, start, end, padding_of(text, link)});
  }
}

void LinkLooks::decorate(const TextFrame& frame, Point origin, float scale,
                         std::vector<PaintedDeco>& decorations) const {
  const text::Layout& layout = *frame.layout;
  for (const Look& look : looks_) {
    for (const auto& [rect, line_number] : text::range_boxes(layout, look.start, look.end, true)) {
      const text::Line line = layout.line(line_number);
      const float baseline = origin.y + line.baseline;

      if (look.paint.fill || look.paint.border) {
        const auto [ascent, descent] = layout.reach(line, look.start, look.end);
        const bool inked = ascent > 0 || descent > 0;
        // Leaves one scaled unit beyond the text and rounds to whole pixels: a baseline of 100.4,
        // an ascent of 12 and a scale of 2 give a top of 86. Without any reach the line's own box
        // is used.
        const float top = std::round(inked ? baseline - ascent - scale : origin.y + rect.y);
        const float bottom =
            std::round(inked ? baseline + descent + scale : origin.y + rect.bottom());
        const float padding = look.padding * scale;
        // The end is exclusive, so the last byte is end - 1; resolve keeps only ranges with start
        // < end, so this can't wrap below 0.
        PaintedDeco box{{origin.x + rect.x - padding, top, rect.width + 2 * padding, bottom - top},
                        look.paint.fill.value_or(Color{}),
                        4 * scale,
                        look.paint.border,
                        look.end - 1};
        if (box.ring) box.ring->width *= scale;
        add_box(box, look.paint.fill.has_value(), !frame.text.rings.empty(), decorations);
      }
      if (look.paint.underline) {
        const bool ends_line = line.end_x() - rect.right() <= 0.01f;
        const float end = ends_line ? std::ceil(rect.right() - 0.001f) : std::round(rect.right());
        // Rounded within the text and again on screen, as the right end is, so that two underlines
        // sharing an edge inside a line meet without a gap.
        const float left = std::round(origin.x + std::round(rect.x));
        add_underline({{left, std::round(baseline + 2 * scale), std::round(origin.x + end) - left,
                        std::max(scale, 1.0f)},
                       *look.paint.underline},
                      decorations);
      }
    }
  }
}

}  // namespace weft::runtime
