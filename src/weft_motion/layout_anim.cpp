/*
 * Scales the duration of a horizontal spring by 0.78, say from 0.5 to 0.39; other curves stay.
 */
#include "weft_motion/layout_anim.h"

namespace weft_motion {

LayoutAnim LayoutAnim::width_leads() const {
  LayoutAnim leading = *this;
  if (const auto* spring = horizontal.curve.as<Spring>()) {
    leading.horizontal.curve = spring->with_duration(0.78f * spring->duration);
  }
  return leading;
}

}  // namespace weft_motion
