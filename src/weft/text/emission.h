#pragma once

#include <cstdint>
#include <limits>

#include "weft/core/geometry.h"

namespace weft::text {

/// Where a layout's glyphs go, and which of its lines are wanted.
struct Emission {
  /// The layout's top-left corner, in device pixels.
  Point origin{};
  /// Glyphs are placed and rasterised at this multiple of their laid-out size.
  float scale = 1;
  /// A fractional shift of the whole text, in device pixels, kept to quarter pixels.
  Vec2 snap_offset{};
  /// Only lines that meet this band, in layout coordinates, are emitted.
  float band_top = -std::numeric_limits<float>::infinity();
  float band_bottom = std::numeric_limits<float>::infinity();
};

/// How outlines are turned into coverage.
struct SmoothingOptions {
  /// Thickens strokes a little, and more for light inks.
  bool dilate = true;
  /// Replaces curves by lines before filling.
  bool flatten = true;
  /// Puts the x-height and cap height of small text on whole pixels.
  bool hint = true;

  std::uint8_t bits() const { return static_cast<std::uint8_t>(dilate | flatten << 1 | hint << 2); }

  bool operator==(const SmoothingOptions&) const = default;
};

}  // namespace weft::text
