#pragma once

#include <array>
#include <cmath>

#include "weft/core/geometry.h"

namespace weft::tooling {

/// To the nearest multiple of 1 / `steps`.
inline double rounded(double value, double steps = 100) {
  return std::round(value * steps) / steps;
}

inline std::array<double, 4> rounded(const Rect& rect, double steps = 100) {
  return {rounded(rect.x, steps), rounded(rect.y, steps), rounded(rect.width, steps),
          rounded(rect.height, steps)};
}

/// Whether the position or the size differs by more than `tolerance`.
inline bool differs(const Rect& a, const Rect& b, float tolerance) {
  return std::max({std::abs(a.x - b.x), std::abs(a.y - b.y), std::abs(a.width - b.width),
                   std::abs(a.height - b.height)}) > tolerance;
}

}  // namespace weft::tooling
