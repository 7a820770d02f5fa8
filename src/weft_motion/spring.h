#pragma once

#include "weft_motion/math.h"

namespace weft_motion {

/// A damped oscillator in a designer's terms, evaluated in closed form.
struct Spring {
  /// Period of the undamped oscillation, in seconds.
  float duration = 0.3f;
  /// 0 is critically damped; towards 1 it bounces, towards -1 it creeps.
  float bounce = 0;

  /// Stops the program unless 0 < duration < 10000 and -1 < bounce < 1.
  static Spring smooth(float duration, float bounce = 0);
  /// The spring that stands for no animation.
  static constexpr Spring instant() { return {0.000001f, 0}; }

  constexpr bool is_instant() const { return *this == instant(); }
  /// The same bounce over another duration, checked like `smooth`.
  Spring with_duration(float new_duration) const { return smooth(new_duration, bounce); }

  /// The state `elapsed` seconds after release at `from` with `velocity`, pulled towards `to`.
  Sample sample(float from, float velocity, float to, float elapsed) const;
  /// Seconds (at most 120) until it stays within `epsilon` of `to` and slower than ten times that.
  float settling_duration_from(float from, float velocity, float to, float epsilon) const;

  bool operator==(const Spring&) const = default;
};

}  // namespace weft_motion
