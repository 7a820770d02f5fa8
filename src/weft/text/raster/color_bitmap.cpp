/*
 * Resamples a colour glyph with a box filter and converts its pixels in the same pass. Each axis
 * is first reduced to a list of weighted source pixels per target pixel, and each target pixel
 * then sums over its row list and column list. Averaging happens while the colours are still
 * premultiplied, so transparent pixels lend no colour to their neighbours; only the sums are made
 * straight.
 */
#include "weft/text/raster/color_bitmap.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "base/number.h"

namespace weft::text {
namespace {

struct Tap {
  std::size_t source = 0;
  float weight = 0;
};

/// For each target pixel along one axis, the source pixels under it. The window is one target
/// pixel wide when shrinking, which averages, and one source pixel when growing, which
/// interpolates.
std::vector<std::vector<Tap>> taps(std::uint32_t source_size, std::uint32_t target_size) {
  const float step = static_cast<float>(source_size) / static_cast<float>(target_size);
  const float window = std::max(step, 1.0f);
  std::vector<std::vector<Tap>> all(target_size);
  for (std::uint32_t target = 0; target < target_size; ++target) {
    // From 4 to 2 pixels, target 0 takes sources 0 and 1 at one half each. From 2 to 4, its window
    // runs from -0.25 to 0.75 and gives source 0 a weight of 0.75; the part outside counts as
    // transparent, which softens the edge.
    const float from = (static_cast<float>(target) + 0.5f) * step - window / 2;
    for (auto source = base::saturate_cast<std::size_t>(from); source < source_size; ++source) {
      const auto edge = static_cast<float>(source);
      const float overlap = std::min(edge + 1, from + window) - std::max(edge, from);
      if (overlap <= 0) break;
      all[target].push_back({source, overlap / window});
    }
  }
  return all;
}

std::array<float, 4> sample(const ColorBitmap& bitmap, const std::vector<Tap>& columns,
                            const std::vector<Tap>& rows) {
  std::array<float, 4> sum{};
  for (const Tap& row : rows) {
    for (const Tap& column : columns) {
      const std::uint8_t* pixel = &bitmap.pixels[(row.source * bitmap.width + column.source) * 4];
      for (std::size_t channel = 0; channel < 4; ++channel) {
        sum[channel] += row.weight * column.weight * pixel[channel];
      }
    }
  }
  return sum;
}

}  // namespace

ColorBitmap scale_to_rgba(const ColorBitmap& bgra, float factor) {
  const auto scaled = [factor](auto length) {
    return base::saturate_cast<std::int32_t>(std::round(static_cast<float>(length) * factor));
  };
  // At least one pixel each way, which also keeps `taps` from dividing by zero. An empty source
  // becomes a transparent pixel.
  ColorBitmap rgba{static_cast<std::uint32_t>(std::max(scaled(bgra.width), 1)),
                   static_cast<std::uint32_t>(std::max(scaled(bgra.height), 1)), scaled(bgra.left),
                   scaled(bgra.top)};
  rgba.pixels.reserve(std::size_t{rgba.width} * rgba.height * 4);
  const auto columns = taps(bgra.width, rgba.width);
  for (const std::vector<Tap>& row : taps(bgra.height, rgba.height)) {
    for (const std::vector<Tap>& column : columns) {
      const auto [blue, green, red, alpha] = sample(bgra, column, row);
      // A premultiplied 64 under alpha 128 becomes 127.5, stored as 128. Fully transparent pixels
      // come out black rather than dividing by zero.
      const float straighten = alpha > 0 ? 255 / alpha : 0;
      for (const float value : {red * straighten, green * straighten, blue * straighten, alpha}) {
        rgba.pixels.push_back(base::saturate_cast<std::uint8_t>(value + 0.5f));
      }
    }
  }
  return rgba;
}

}  // namespace weft::text
