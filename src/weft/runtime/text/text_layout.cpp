/*
 * Measures a node's text for the solver, lays it out at the width the node was given, and answers
 * where things in it are. `measure_text` and `lay_out_text_in_place` first ask `advance_run`
 * whether the text is a single grapheme of a longer run, and otherwise lay it out as a text of its
 * own. The second stores the layout and cut in the node; the geometry functions read what
 * `LiveValues` shows for that node. Input scrolling stands apart and builds on `caret_index`.
 */
#include "weft/runtime/text/text_layout.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/tree/live_values.h"
#include "weft/text/cursor.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

using weft_layout::AvailableSpace;

/// In whole pixels; even an empty text has one line.
float text_height(const text::Layout& layout, const el::TextSpec& spec, float scale) {
  return std::ceil(std::max(layout.height(), scale * spec.style.resolved_line_height()));
}

// Insets wider than the box leave 0, not a negative width.
float content_width(const Node& node) {
  return std::max(node.local.width - node.inset.horizontal(), 0.0f);
}

/// The run that the text is one grapheme of; null when it is an ordinary text.
text::RunLayoutRef advance_run(text::TextSystem& text_system, const el::TextSpec& spec,
                               float scale) {
  if (!spec.advance) return nullptr;
  auto run = text_system.run_layout(spec.advance->run, spec.style, scale);
  // The offset is checked against the length before the run is asked. An offset past the end or
  // inside a grapheme makes the text an ordinary one.
  const bool starts_grapheme =
      spec.advance->offset < spec.advance->run.text().size() && run->x(spec.advance->offset);
  return starts_grapheme ? run : nullptr;
}

// Takes the distance to the next stop, so `offset` must be one that `advance_run` accepted, with a
// stop after it. Stops at 12 and 20 give 8; a next stop further left gives 0.
float grapheme_advance(const text::RunLayout& run, std::size_t offset) {
  const auto stop =
      std::ranges::lower_bound(run.stops(), offset, {}, &text::RunLayout::Stop::index);
  return std::max(std::next(stop)->x - stop->x, 0.0f);
}

}  // namespace

Size measure_text(text::TextSystem& text_system, const el::TextSpec& spec, AvailableSpace width,
                  float scale) {
  if (const auto run = advance_run(text_system, spec, scale)) {
    return Size{grapheme_advance(*run, spec.advance->offset),
                text_height(*run->layout(), spec, scale)} /
           scale;
  }

  const bool definite = width.kind == AvailableSpace::Kind::Definite;
  std::optional<float> wrap_width;
  if (spec.wrap && width.kind != AvailableSpace::Kind::MaxContent) {
    // Without a definite width a wrapping text is laid out at width 0, which breaks it wherever it
    // can and so yields its narrowest size.
    wrap_width = definite ? width.points * scale : 0;
  }
  const auto layout = text_system.layout_keyed(spec.request(scale, wrap_width));

  // The small subtraction keeps rounding noise from costing a pixel: 40.0005 becomes 40, not 41.
  Size size{std::ceil(layout->width() - 0.001f), text_height(*layout, spec, scale)};
  if (spec.max_lines > 0 && layout->lines().size() > spec.max_lines) {
    size.height = std::min(size.height, std::ceil(layout->line(spec.max_lines - 1).bottom));
  }
  size = size / scale;
  // Such a text can be cut or faded, so it asks for no more than it is offered. Others report
  // their full width, even beyond the offer.
  if (definite && (spec.elide || spec.fade_overflow || spec.max_lines > 0)) {
    size.width = std::min(size.width, width.points);
  }
  return size;
}

void lay_out_text_in_place(text::TextSystem& text_system, Node& node, float scale) {
  if (!node.text) return;
  const el::TextSpec& spec = *node.text;
  // A cut from an earlier width must go first, as the paths below set one only when it is needed.
  node.elision.reset();
  node.run_layout = advance_run(text_system, spec, scale);
  if (node.run_layout) {
    node.layout = node.run_layout->layout();
    return;
  }

  const float width = content_width(node) * scale;
  node.layout = el::layout_for_spec(text_system, spec, scale, width);
  // `clamped` also serves texts that elide but are not too wide; it gives nothing when there is no
  // line limit or everything fits.
  const auto cut = spec.elide && overflows(*node.layout, width)
                       ? truncated(text_system, spec, scale, width)
                       : clamped(text_system, spec, *node.layout, scale, width);
  if (cut) {
    node.layout = cut->layout;
    node.elision = cut->elision;
  }
}

Point text_origin(const LiveValues& live, const Node& node, Rect rect, float scale, float zoom) {
  const el::TextSpec& text = *live.shown_text(node);
  const Rect content = rect.inset(node.inset * zoom);
  if (text.wrap || text.align == el::Align::Start) return content.origin();
  // The layout is in pixels and the box in points. At scale 2 a layout 61.2 wide counts as 62
  // pixels, or 31 points; in a content box of 100 that leaves 69, and a centred text starts 34.5
  // in.
  const float free = content.width - std::ceil(live.shown_layout(node)->width() * zoom) / scale;
  return {content.x + (text.align == el::Align::Center ? free / 2 : free), content.y};
}

TextExtent text_extent(const LiveValues& live, const Node& node, Rect rect, float scale) {
  const text::Layout& layout = *live.shown_layout(node);
  const Rect content = rect.inset(node.inset);
  const Point origin = text_origin(live, node, rect, scale);
  const auto lines = layout.lines();
  // Spans from the leftmost start to the rightmost end over all lines, which may belong to
  // different lines. The layout must have at least one line.
  const float left = std::ranges::min(lines, {}, &text::Line::start_x).start_x() / scale;
  const float right = std::ranges::max(lines, {}, &text::Line::end_x).end_x() / scale;
  const float x = origin.x + left;
  return {{x, origin.y, std::max(std::min(right - left, content.right() - x), 0.0f),
           std::min(text_height(layout, *live.shown_text(node), scale) / scale, content.height)},
          origin};
}

// Offsets are bytes of the whole text, and `boxes` is added to, not cleared. An empty range, or
// one past the end, adds nothing.
void text_range_boxes(const LiveValues& live, const Node& node, Rect rect, float scale,
                      std::size_t start, std::size_t end, std::vector<Rect>& boxes, float zoom) {
  const Cold<el::TextSpec>& text = live.shown_text(node);
  const text::LayoutRef& layout = live.shown_layout(node);
  if (!text || !layout) return;
  end = std::min(end, text->content.size());
  if (start >= end) return;
  if (const auto& cut = live.shown_elision(node)) {
    const std::size_t behind = cut->start + kEllipsis.size();
    // Unlike `elided_range`, this widens a range inside the cut to the whole ellipsis: with a cut
    // from 5 to 9 and 3 bytes of ellipsis, 6 to 8 becomes 5 to 8.
    start = start >= cut->end ? start - cut->end + behind : std::min(start, cut->start);
    if (end > cut->start) end = std::max(end, cut->end) - cut->end + behind;
  }
  const Point origin = text_origin(live, node, rect, scale, zoom);
  for (const text::RangeBox& box : text::range_boxes(*layout, start, end, true)) {
    boxes.push_back(box.rect.scaled(zoom / scale).translated(origin));
  }
}

std::optional<Rect> text_range_bounds(const LiveValues& live, const Node& node, Rect rect,
                                      float scale, std::size_t start, std::size_t end, float zoom) {
  std::vector<Rect> boxes;
  text_range_boxes(live, node, rect, scale, start, end, boxes, zoom);
  std::optional<Rect> bounds;
  for (const Rect& box : boxes) bounds = bounds ? bounds->united(box) : box;
  return bounds;
}

bool text_is_cut(const LiveValues& live, const Node& node, float scale) {
  const text::LayoutRef& layout = live.shown_layout(node);
  // A faded text counts only when it is too wide for the content box, and a grapheme of a run
  // never does through its fade.
  return live.shown_elision(node) ||
         (live.shown_text(node)->fade_overflow && layout && !live.shown_run_layout(node) &&
          overflows(*layout, content_width(node) * scale));
}

std::size_t caret_index(const edit::TextEdit& edit, std::string_view displayed) {
  std::size_t index = edit.display_index(edit.caret());
  // Text being composed comes before the mask. In a range that starts at 4, a preedit of 6 bytes
  // puts the caret at 6 when its cursor is at 2, and at 10 when it has none.
  if (const auto& preedit = edit.preedit()) {
    const std::size_t length = preedit->text.size();
    index =
        edit.range().start + (preedit->cursor ? std::min(preedit->cursor->start, length) : length);
  } else if (edit.has_fixed_mask()) {
    index = displayed.size();
  }
  return std::min(index, displayed.size());
}

float single_line_offset(const edit::TextEdit& edit, std::string_view displayed,
                         const text::Layout& layout, float scroll, float scale, float width) {
  const float caret_width = std::round(1.5f * scale);
  const text::Cursor caret{caret_index(edit, displayed), text::Affinity::Upstream};
  const float caret_x = text::cursor_geometry(layout, caret, caret_width).x;
  // Keeps the caret's right edge inside, then its left edge, which wins when the width is too
  // small for both. With the caret at 130, 2 wide, and 100 visible, a scroll of 0 becomes 32.
  const float offset = std::min(std::max(scroll * scale, caret_x + caret_width - width), caret_x);
  // Stops at the end of the text plus the caret, so that no gap stays open after the text gets
  // shorter.
  return std::clamp(offset, 0.0f, std::max(caret_width + layout.width() - width, 0.0f));
}

float single_line_scroll(std::unordered_map<KeyPath, float>& scrolls, const KeyPath& path,
                         const edit::TextEdit& edit, std::string_view displayed,
                         const text::Layout& layout, float scale, float width) {
  if (!edit.focused) {
    // An input without focus shows its start and forgets its scroll, so the next focus begins from
    // 0.
    scrolls.erase(path);
    return 0;
  }
  float& scroll = scrolls[path];
  const float offset = single_line_offset(edit, displayed, layout, scroll, scale, width);
  scroll = offset / scale;
  return offset;
}

}  // namespace weft::runtime
