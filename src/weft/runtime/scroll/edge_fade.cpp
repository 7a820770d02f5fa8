#include "weft/runtime/scroll/edge_fade.h"

#include <algorithm>
#include <cmath>

namespace weft::runtime {

PartialFade partial_fade(float length, float strength) {
  if (!(length > 0 && strength > 0)) return {};
  if (strength >= 1) return {length, 0};
  // Fades follow a smoothstep; this is its inverse.
  const float outside = std::clamp(0.5f - std::sin(std::asin(2 * strength - 1) / 3), 0.0f, 0.995f);
  return {length / (1 - outside), outside};
}

}  // namespace weft::runtime
