#pragma once

// The framework's own colours, for whatever is drawn without a theme.

#include <cstddef>

#include "weft/core/color.h"

namespace weft::tok {

struct Neutrals {
  Color bg;
  Color surface;
  Color border;
  Color text;
  Color text_muted;
  Color divider;
  Color fill;
  Color fill_strong;
  Color fill_raised;
  Color knob;
  Color hover;
  Color press;
  Color shadow;
  Color shadow_soft;
  Color shadow_strong;
  Color shadow_deep;
};

const Neutrals& theme(bool dark);

/// Blue, violet, pink, orange, green and grey, and round again.
Color accent(std::size_t index, bool dark);

}  // namespace weft::tok
