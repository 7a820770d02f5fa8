#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/span.h"
#include "weft/text/layout.h"

// The rectangles painted behind and over a text's glyphs. Each function appends to `out`, in
// device pixels with the layout at `origin`; `scale` is device pixels per point.
namespace weft::text {

struct PaintedDeco {
  Rect rect{};
  Color fill{};
  /// 0 for underlines and strike-throughs.
  float radius = 0;
  /// Its width is in pixels.
  std::optional<Ring> ring{};
  /// The last text byte that a background or highlight covers, else 0.
  std::uint32_t last_byte = 0;
};

/// Span backgrounds, outlined where a ring range overlaps the span, and underlines. `spans` is the
/// list that the layout was made from.
void decorations_with_rings(const Layout& layout, std::span<const Span> spans,
                            std::span<const RingRange> rings, Point origin, float scale,
                            std::vector<PaintedDeco>& out);

void highlight_decorations(const Layout& layout, std::span<const TextHighlight> highlights,
                           Point origin, float scale, std::vector<PaintedDeco>& out);

void strike_decorations(const Layout& layout, std::span<const Span> spans,
                        std::span<const StrikeRange> strikes, Color text_color, Point origin,
                        float scale, std::vector<PaintedDeco>& out);

}  // namespace weft::text
