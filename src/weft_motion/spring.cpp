/*
 * Solves the damped oscillator around a target at zero, so a motion can be evaluated at any moment
 * without stepping through frames. The factories check the parameters, released() picks one of
 * four closed forms by the damping, or rest, and the other methods shift their input by the target
 * and evaluate what it returns.
 */
#include "weft_motion/spring.h"

#include <cmath>

#include "base/fatal.h"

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

ClosedForm Spring::released(Sample from) const {
  if (from.value == 0 && from.velocity == 0) return {};
  const auto [x0, v0] = from;
  const float frequency = 6.2831855f / duration;
  // Bounce 0.5 gives a damping ratio of 0.5 and bounce -0.5 gives 2; the two branches meet at 1
  // for bounce 0.
  const float damping = bounce >= 0 ? 1 - bounce : 1 / (1 + bounce);

  if (std::abs(damping - 1) < 0.0001f && eases_in) {
    // The quadratic term cancels the pull at the start: the acceleration sets off from 0, and a
    // running motion keeps its velocity. From rest it is this spring chasing a target that glides
    // to the goal at the spring's own rate.
    const float b = v0 + frequency * x0;
    const float c = frequency * (v0 + frequency * x0 / 2);
    return {LayerKind::Eased, {x0, b, c, 0, frequency, 0}};
  }
  // The narrow band around 1 keeps the branches below from dividing by a ringing or spread near
  // zero.
  if (std::abs(damping - 1) < 0.0001f) {
    const float b = v0 + frequency * x0;
    return {LayerKind::Critical, {x0, b, v0, -frequency * b, frequency}};
  }
  if (damping < 1) {
    const float rate = damping * frequency;
    const float ringing = frequency * std::sqrt(1 - damping * damping);
    const float b = (v0 + rate * x0) / ringing;
    return {LayerKind::Underdamped, {x0, b, v0, -(ringing * x0 + rate * b), rate, ringing}};
  }
  const float spread = std::sqrt(damping * damping - 1);
  const float slow_rate = frequency * (damping - spread);
  const float fast_rate = frequency * (damping + spread);
  // The two exponentials must add up to x0 and their slopes to v0; this solves for the slow one's
  // share.
  const float slow = (v0 + x0 * fast_rate) / (fast_rate - slow_rate);
  return {LayerKind::Overdamped, {slow, x0 - slow, -slow_rate, -fast_rate}};
}

Sample Spring::sample(float from, float velocity, float to, float elapsed) const {
  if (std::isinf(elapsed) && elapsed > 0) return {to, 0};
  // A negative or NaN elapsed time counts as the moment of release.
  const Sample offset = released({from - to, velocity}).at(elapsed > 0 ? elapsed : 0);
  return {to + offset.value, offset.velocity};
}

float Spring::settling_duration_from(float from, float velocity, float to, float epsilon) const {
  base::require(std::isfinite(epsilon) && epsilon > 0,
                "assertion failed: epsilon.is_finite() && epsilon > 0.0");
  const ClosedForm form = released({from - to, velocity});
  if (form.kind == LayerKind::Rest) return 0;
  return static_cast<float>(capped_seconds(form.settle_time(Tolerance::of(epsilon))));
}

}  // namespace weft_motion
