#pragma once

namespace weft_motion {

/// A value and its rate of change: units per second for motions, per unit of progress for easings.
struct Sample {
  float value = 0;
  float velocity = 0;

  bool operator==(const Sample&) const = default;
};

namespace math {

/// The exponential behind every closed form. The shaders compute the very same polynomial: near
/// critical damping a spring's two terms almost cancel, which magnifies any difference.
float exp(float x);

}  // namespace math

}  // namespace weft_motion
