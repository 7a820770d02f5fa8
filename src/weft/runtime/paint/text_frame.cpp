/*
 * Works out where a node's laid-out text lands in device pixels, and converts caret places and
 * byte ranges to match. The constructor starts at the content box, then shifts the origin for
 * alignment and, in a single-line input, for scrolling; input_caret and shown_range read the
 * finished frame.
 */
#include "weft/runtime/paint/text_frame.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/state/input_scrolls.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/text/cursor.h"

namespace weft::runtime {
namespace {

float off_pixel(float position) {
  const float offset = position - std::round(position);
  // 10.25 gives 0.25 and 10.75 gives -0.25, while 10.01 counts as whole.
  return std::abs(offset) < 1.0f / 64 ? 0 : offset;
}

}  // namespace

TextFrame::TextFrame(const NodePaint& paint, const LiveValues& live, float window_scale,
                     InputScrolls& scrolls, const el::InputSpec* input)
    : text(*live.shown_text(paint.node)),
      layout(live.shown_layout(paint.node)),
      run_layout(live.shown_run_layout(paint.node)),
      elision(live.shown_elision(paint.node)),
      pixel_scale(window_scale),
      zoom(paint.zoom()),
      raster(raster_scale(paint.around.scale_motion, zoom)),
      stretched(paint.around.scale_motion != ScaleMotion::Exact) {
  const Node& node = paint.node;
  const Rect content = paint.box.inset(node.inset * paint.scale);
  origin = content.origin();
  left = content.x;
  right = content.right();
  if (!stretched) snap_offset = {off_pixel(paint.box.x), off_pixel(paint.box.y)};

  // The lines of a wrapping text were aligned by its layout.
  if (!text.wrap && text.align != el::Align::Start && !run_layout) {
    // Negative when the text is wider than the box: a centred text then sticks out on both sides,
    // an end-aligned one at the start.
    float free = content.width - std::ceil(layout->width() * zoom);
    // What does not fit is scrolled or faded from its start.
    if (node.input || text.fade_overflow) free = std::max(free, 0.0f);
    origin.x += text.align == el::Align::Center ? free / 2 : free;
  }
  if (input && input->single_line) {
    // The scroll is found in the layout's own size, so the width is divided by the zoom and the
    // result multiplied by it.
    origin.x -=
        zoom * single_line_scroll(scrolls.points, node.path, input->edit, text.content, *layout,
                                  pixel_scale, content.width / std::max(zoom, 0.0001f));
  }
}

CaretPlace input_caret(const edit::TextEdit& edit, const TextFrame& frame) {
  const float scale = frame.pixel_scale;
  const text::Cursor cursor{caret_index(edit, frame.text.content)};
  Rect in_layout = text::cursor_geometry(*frame.layout, cursor, 1.5f * scale);
  if (!(in_layout.height > 0)) in_layout.height = frame.text.style.resolved_line_height() * scale;
  const Rect line = frame.place(in_layout);

  Rect bar{line.x, line.y + 0.1f * line.height, std::max(line.width, 1.0f), 0.8f * line.height};
  if (std::abs(frame.zoom - 1) <= 1e-5f) {
    // Rounded relative to the snap offset, so that the caret keeps in step with the glyphs: an x
    // of 10.6 with an offset of 0.25 becomes 10.25.
    bar.x = frame.snap_offset.x + std::round(line.x - frame.snap_offset.x);
    bar.width = std::round(bar.width);
  }
  return {bar, {line.x / scale, line.y / scale, 2 * frame.zoom, line.height / scale}};
}

std::pair<std::uint32_t, std::uint32_t> shown_range(const TextFrame& frame, std::size_t start,
                                                    std::size_t end) {
  const auto shown = [&](std::size_t byte, bool is_end) {
    if (const auto& cut = frame.elision; cut && byte > cut->start) {
      const std::size_t behind = cut->start + kEllipsis.size();
      // With bytes 10 to 30 cut and an ellipsis of 3 bytes, byte 35 becomes 18. Byte 20 becomes 10
      // as a start and 13 as an end, so a range that reaches into the cut takes in the whole
      // ellipsis.
      byte = byte >= cut->end ? byte - cut->end + behind : is_end ? behind : cut->start;
    }
    return static_cast<std::uint32_t>(std::min<std::size_t>(byte, frame.layout->text_length()));
  };
  return {shown(start, false), shown(end, true)};
}

}  // namespace weft::runtime
