#pragma once

#include <cstdint>

#include "weft/core/geometry.h"
#include "weft/core/pixels.h"

namespace weft::display {

enum class FitMode : std::uint8_t { Contain, Cover, Fill };

struct FitAlignment {
  /// Shows one image pixel per unit of the box, cropped, instead of scaling.
  bool natural = false;
  /// For each axis: 0 at the start, 0.5 in the centre, 1 at the end.
  Vec2 factor{0.5f, 0.5f};

  bool operator==(const FitAlignment&) const = default;
};

struct Fitted {
  Rect drawn;
  /// The part of the image that shows, as fractions of its size.
  Rect crop{0, 0, 1, 1};

  bool operator==(const Fitted&) const = default;
};

/// Lays an image out in a box. When the box has a whole size, `snap` (0 to 1) pulls the result
/// onto whole pixels within it.
Fitted fit_in(FitMode mode, FitAlignment alignment, const Rect& box, PixelSize image, float snap);

}  // namespace weft::display
