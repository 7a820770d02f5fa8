#pragma once

#include <cstdint>
#include <vector>

namespace weft::text {

/// A colour glyph's pixels, four bytes each, with its bearing from the pen: rightwards and upwards.
struct ColorBitmap {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::vector<std::uint8_t> pixels{};
};

/// Scales premultiplied BGRA, as fonts hold it, about the pen into straight RGBA.
ColorBitmap scale_to_rgba(const ColorBitmap& bgra, float factor);

}  // namespace weft::text
