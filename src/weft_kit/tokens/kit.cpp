/*
 * Applies a kit's colours to elements: corrects translucent ones for the backdrop, and adds shadow
 * layers and hover and press tints.
 */
#include "weft_kit/tokens/kit.h"

#include <algorithm>

#include "weft/el/theme.h"

namespace weft_kit {

Color Kit::blended(Color color, std::optional<Color> under) const {
  return backdrop ? weft::theme::for_blend(color, under.value_or(*backdrop)) : color;
}

El Kit::interactive(El element) const {
  return tinted(std::move(element), palette.hover, palette.pressed);
}

El shadows(const Kit& kit, El element, std::span<const el::Shadow> layers) {
  for (el::Shadow layer : layers) {
    // The layer is a copy, so the kit's own list keeps its colours.
    if (kit.ring_color && layer.blur == 0) layer.color = kit.ring_color(kit.palette);
    element.box_shadow(layer);
  }
  return element;
}

El tinted(El element, Color hover, Color pressed) {
  // The press tint lies over the hover tint, so only the remainder is added: hover 0.06 and
  // pressed 0.10 give 0.04 / 0.94, about 0.043. A nearly opaque hover skips this, which also
  // avoids dividing by zero.
  if (hover.a < 0.999f) pressed.a = std::clamp((pressed.a - hover.a) / (1 - hover.a), 0.0f, 1.0f);
  return element.hover(hover).press(pressed);
}

}  // namespace weft_kit
