#pragma once

#include "weft_motion/closed_form.h"
#include "weft_motion/math.h"

namespace weft_motion {

/// A damped oscillator in a designer's terms, evaluated in closed form.
struct Spring {
  /// Period of the undamped oscillation, in seconds.
  float duration = 0.3f;
  /// 0 is critically damped; towards 1 it bounces, towards -1 it creeps.
  float bounce = 0;
  /// Whether its pull builds up instead of striking at full strength: a motion gathers speed over
  /// its first frames instead of leaping off, and one that it takes over keeps its velocity with
  /// no sudden push. Only a critically damped spring eases in; it takes about 40 % longer to
  /// settle than a plain one of the same duration.
  bool eases_in = false;

  /// Stops the program unless 0 < duration < 10000 and -1 < bounce < 1.
  static Spring smooth(float duration, float bounce = 0);
  /// A critically damped spring that eases in, checked like `smooth`.
  static Spring eased(float duration);
  /// The spring that stands for no animation.
  static constexpr Spring instant() { return {0.000001f, 0}; }

  constexpr bool is_instant() const { return *this == instant(); }
  /// The same bounce and start over another duration, checked like `smooth`.
  Spring with_duration(float new_duration) const {
    return eases_in ? eased(new_duration) : smooth(new_duration, bounce);
  }

  /// Its offset from the target, in closed form, after a release at `from` (an offset from the
  /// target and a velocity).
  ClosedForm released(Sample from) const;
  /// The state `elapsed` seconds after release at `from` with `velocity`, pulled towards `to`.
  Sample sample(float from, float velocity, float to, float elapsed) const;
  /// Seconds (at most 120) until it stays within `epsilon` of `to` and slower than ten times that.
  float settling_duration_from(float from, float velocity, float to, float epsilon) const;

  bool operator==(const Spring&) const = default;
};

}  // namespace weft_motion
