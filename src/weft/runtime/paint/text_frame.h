#pragma once

// Lengths are device pixels.

#include <optional>
#include <utility>

#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/tree/live_values.h"

namespace weft::runtime {

struct InputScrolls;

/// Where a node's laid-out text lands in this frame, and at what size.
struct TextFrame {
  /// For a node with a text and a layout. A single-line input is scrolled to its caret; `input` is
  /// the node's input as it shows now, if it has one.
  TextFrame(const NodePaint& paint, const LiveValues& live, float window_scale,
            InputScrolls& scrolls, const el::InputSpec* input);

  /// The text as the node shows it, live or its own, with its layout and cut.
  const el::TextSpec& text;
  const text::LayoutRef& layout;
  const text::RunLayoutRef& run_layout;
  const std::optional<Elision>& elision;

  /// The layout's corner.
  Point origin;
  /// The edges of the content box.
  float left = 0;
  float right = 0;
  /// How far a moving box is from whole pixels. Glyphs follow it by quarters of a pixel.
  Vec2 snap_offset;
  float pixel_scale = 1;
  /// Drawn size over laid-out size.
  float zoom = 1;
  /// Rasterised size over laid-out size.
  float raster = 1;
  /// Glyphs are rasterised at one fixed place and then stretched, so that they do not shimmer.
  bool stretched = false;

  /// Where the layout's corner would be with the box on whole pixels.
  Point snapped_origin() const { return origin - snap_offset; }
  Rect place(const Rect& in_layout) const { return in_layout.scaled(zoom).translated(origin); }
  bool overflows(const text::Layout& layout) const { return layout.width() * zoom > right - left; }
};

struct CaretPlace {
  Rect bar;
  /// What the input method is told, in window points.
  Rect area;
};

/// For a node with an input, whose model shows `edit`.
CaretPlace input_caret(const edit::TextEdit& edit, const TextFrame& frame);

/// Where a range of the node's whole text lies in the text that it shows.
std::pair<std::uint32_t, std::uint32_t> shown_range(const TextFrame& frame, std::size_t start,
                                                    std::size_t end);

}  // namespace weft::runtime
