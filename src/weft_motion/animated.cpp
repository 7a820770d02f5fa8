/*
 * Retargets by restarting the decaying offset from the sampled value and velocity, measured from
 * the new target.
 */
#include "weft_motion/animated.h"

namespace weft_motion {

void Animated::animate_to(float target, Spring spring, double now) {
  if (target == target_) return;
  const auto [offset, velocity] = layer_.sample(now);
  layer_ =
      Layer::start(spring, now, {target_ + offset - target, velocity}, Tolerance::of(1.0f / 1024));
  target_ = target;
}

}  // namespace weft_motion
