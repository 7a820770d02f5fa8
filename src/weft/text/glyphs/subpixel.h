#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "base/number.h"
#include "weft/core/geometry.h"

namespace weft::text {

/// A pen position, as a whole pixel and the phase at which the glyph is rasterised.
struct Pen {
  Point pixel;
  /// In sixtieths of a pixel across and quarters down.
  std::uint8_t phase_x = 0;
  std::uint8_t phase_y = 0;

  bool operator==(const Pen&) const = default;
};

/// Snaps pen positions so that each glyph needs only a few bitmaps: five to the pixel across for
/// small text, down to one for large text, and whole pixels down. The text's own fractional offset
/// is added in quarter pixels.
class SubpixelGrid {
 public:
  SubpixelGrid(float size, Vec2 offset)
      : bins_(size > 0 ? std::min(base::saturate_cast<std::int16_t>(100.0f / 3 / size) + 1, 5) : 5),
        step_(60 / bins_),
        offset_x_(nearest(offset.x * 4) * 15),
        offset_y_(nearest(offset.y * 4)) {}

  Pen snap(Point position) const {
    const std::int64_t bin = nearest(position.x * 256) * bins_ >> 8;
    const std::int64_t sixtieths = bin * step_ + offset_x_;
    const std::int64_t quarters = nearest(position.y) * 4 + offset_y_;
    // Rounded down to whole pixels, with the phase left over.
    std::int64_t whole = sixtieths / 60;
    std::int64_t phase_x = sixtieths % 60;
    if (phase_x < 0) {
      phase_x += 60;
      --whole;
    }
    return {{static_cast<float>(whole), static_cast<float>(quarters >> 2)},
            static_cast<std::uint8_t>(phase_x),
            static_cast<std::uint8_t>(quarters & 3)};
  }

 private:
  /// Halves round away from zero. The limit keeps the arithmetic above from overflowing.
  static std::int64_t nearest(float value) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 48;
    const double wide = value;
    const double rounded = wide + std::copysign(0.5, wide);
    // Every pen on a screen is well inside the limit, and needs no saturation; NaN is not.
    if (std::abs(rounded) < static_cast<double>(kLimit)) return static_cast<std::int64_t>(rounded);
    return std::clamp(base::saturate_cast<std::int64_t>(rounded), -kLimit, kLimit);
  }

  int bins_;
  /// Sixtieths of a pixel from one bin to the next.
  int step_;
  std::int64_t offset_x_;
  std::int64_t offset_y_;
};

}  // namespace weft::text
