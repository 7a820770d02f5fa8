#pragma once

#include <array>

#include "weft_motion/closed_form.h"
#include "weft_motion/curve.h"

namespace weft_motion {

/// One started motion of one float, frozen into closed form: an offset from the target that ends
/// at 0. It can be sampled at any time, in any order.
struct Layer {
  Easing easing;
  double start_time = 0;
  double end_time = -never;
  std::array<float, 6> coef{};
  LayerKind kind = LayerKind::Rest;

  /// `from` is the offset from the target and the velocity at `start_time`. A decay ignores the
  /// offset: its caller must put the target where the velocity carries the value.
  static Layer start(const Curve& curve, double start_time, Sample from, Tolerance tolerance);
  static Layer spring(Spring spring, double start_time, Sample from, Tolerance tolerance);
  /// A spring released at time 0 and never cut off, which spares the search for its settle time.
  static Layer endless_spring(Spring spring, Sample from);

  /// The offset and velocity at `time`. Tweens and cubics hold their last sample after their end.
  Sample sample(double time) const;
  void shift(double seconds) {
    start_time += seconds;
    end_time += seconds;
  }
};

}  // namespace weft_motion
