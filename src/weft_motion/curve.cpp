/*
 * Reads a curve's nominal length from whichever case it holds, with a time constant for decays.
 */
#include "weft_motion/curve.h"

#include <cmath>

namespace weft_motion {

float Decay::floored_rate() const {
  // Keeps 1 / rate at or below about 1000 seconds.
  return std::fmax(rate, 0.001f);
}

float Curve::nominal_duration() const {
  if (const auto* spring = as<Spring>()) return spring->duration;
  if (const auto* tween = as<Tween>()) return tween->duration;
  if (const auto* cubic = as<Cubic>()) return cubic->duration;
  if (const auto* decay = as<Decay>()) return 1 / decay->floored_rate();
  return 0;
}

}  // namespace weft_motion
