#pragma once

#include <cstdint>
#include <vector>

namespace weft::platform::qt {

/// In device pixels of a window, as X11 regions are given.
struct PixelRect {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;

  bool operator==(const PixelRect&) const = default;
};
/// `box` with its corners rounded to `radius` (within half its smaller side), as the rectangles of
/// its bands of rows that have the same width, from the top.
std::vector<PixelRect> rounded_rows(PixelRect box, std::int32_t radius);

}  // namespace weft::platform::qt
