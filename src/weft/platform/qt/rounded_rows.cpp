// A rounded rectangle as the bands of whole pixel rows that the desktop's regions are made of: the
// window's own shape with rounded corners and the blurred regions behind materials are both given
// so. Pure arithmetic, with no window system behind it.

#include "weft/platform/qt/rounded_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace weft::platform::qt {

std::vector<PixelRect> rounded_rows(PixelRect box, std::int32_t radius) {
  std::vector<PixelRect> rows;
  if (box.width <= 0 || box.height <= 0) return rows;
  radius = std::clamp(radius, 0, std::min(box.width, box.height) / 2);
  // The inset of each row of the top corners, from the circle through the row's middle; rows with
  // one inset make one rectangle.
  std::vector<std::pair<std::int32_t, std::int32_t>> bands;  // inset, rows
  for (std::int32_t row = 0; row < radius; ++row) {
    const double dy = radius - row - 0.5;
    const auto inset = static_cast<std::int32_t>(
        std::lround(radius - std::sqrt(static_cast<double>(radius) * radius - dy * dy)));
    if (!bands.empty() && bands.back().first == inset) {
      ++bands.back().second;
    } else {
      bands.emplace_back(inset, 1);
    }
  }
  std::int32_t top = box.y;
  for (const auto& [inset, count] : bands) {
    rows.push_back({box.x + inset, top, box.width - 2 * inset, count});
    top += count;
  }
  rows.push_back({box.x, top, box.width, box.height - 2 * radius});
  top += box.height - 2 * radius;
  for (auto band = bands.rbegin(); band != bands.rend(); ++band) {
    rows.push_back({box.x + band->first, top, box.width - 2 * band->first, band->second});
    top += band->second;
  }
  std::erase_if(rows, [](const PixelRect& row) { return row.width <= 0 || row.height <= 0; });
  return rows;
}

}  // namespace weft::platform::qt
