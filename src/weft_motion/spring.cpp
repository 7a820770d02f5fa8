#include "weft_motion/spring.h"

#include <cmath>

#include "base/fatal.h"
#include "weft_motion/layer.h"

namespace weft_motion {

Spring Spring::smooth(float duration, float bounce) {
  base::require(duration > 0 && duration < 10000, "spring duration must be positive seconds");
  base::require(std::abs(bounce) < 1, "spring bounce must be in (-1, 1)");
  return {duration, bounce};
}

Spring Spring::eased(float duration) {
  Spring spring = smooth(duration);
  spring.eases_in = true;
  return spring;
}

Sample Spring::sample(float from, float velocity, float to, float elapsed) const {
  if (std::isinf(elapsed) && elapsed > 0) return {to, 0};
  const Sample offset = Layer::endless_spring(*this, {from - to, velocity}).sample(elapsed);
  return {to + offset.value, offset.velocity};
}

float Spring::settling_duration_from(float from, float velocity, float to, float epsilon) const {
  base::require(std::isfinite(epsilon) && epsilon > 0,
                "assertion failed: epsilon.is_finite() && epsilon > 0.0");
  const Layer layer = Layer::spring(*this, 0, {from - to, velocity}, Tolerance::of(epsilon));
  return layer.kind == LayerKind::Rest ? 0 : static_cast<float>(layer.end_time);
}

}  // namespace weft_motion
