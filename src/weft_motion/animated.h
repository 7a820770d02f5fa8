#pragma once

#include "weft_motion/layer.h"

namespace weft_motion {

/// A float that animates on its own, outside any store. A retarget keeps value and velocity.
class Animated {
 public:
  explicit Animated(float value = 0) : target_(value) {}

  /// Does nothing when `target` is already the target.
  void animate_to(float target, Spring spring, double now);
  float sample(double time) const { return target_ + layer_.sample(time).value; }

  float target() const { return target_; }
  bool is_moving(double time) const { return time < layer_.end_time; }
  /// Moves a running motion in time.
  void shift(double seconds) { layer_.shift(seconds); }

 private:
  Layer layer_;
  float target_;
};

}  // namespace weft_motion
