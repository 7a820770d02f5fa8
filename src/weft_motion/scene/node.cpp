/*
 * Blends each field of two looks linearly, without clamping. Presence code relies on amounts above
 * 1 to solve for an end look: from 0.2 to 0.6, an amount of 2 gives 1.
 */
#include "weft_motion/scene/node.h"

namespace weft_motion {

Look Look::blend(const Look& from, const Look& to, float amount) {
  if (amount == 1) return to;
  const auto mix = [amount](auto a, auto b) { return a * (1 - amount) + b * amount; };
  return {.opacity = mix(from.opacity, to.opacity),
          .scale = mix(from.scale, to.scale),
          .translate = mix(from.translate, to.translate),
          .translate_fraction = mix(from.translate_fraction, to.translate_fraction),
          .blur = mix(from.blur, to.blur),
          .reveal = mix(from.reveal, to.reveal),
          .level = mix(from.level, to.level)};
}

}  // namespace weft_motion
