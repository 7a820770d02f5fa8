/*
 * Supplies two fixed sets of neutral colours, light and dark, and a repeating row of accent hues.
 * theme hands out a reference to a set built on first use, while accent computes its colour on
 * each call.
 */
#include "weft/el/tok.h"

#include <array>

namespace weft::tok {
namespace {

// Dereferences the parsed colour unchecked, so hex must be a valid literal.
Color ink(std::string_view hex, float alpha = 1) {
  return color::hex(hex)->with_alpha(alpha);
}

Neutrals light_neutrals() {
  return {
      .bg = ink("#f0f1f4"),
      .surface = ink("#ffffff"),
      .border = ink("#000000", 0.1f),
      .text = ink("#1a1c1f"),
      .text_muted = ink("#606369"),
      .divider = ink("#000000", 0.13f),
      .fill = ink("#14161b", 0.13f),
      .fill_strong = ink("#14161b", 0.24f),
      .fill_raised = ink("#ffffff"),
      .knob = ink("#ffffff"),
      .hover = ink("#14161b", 0.07f),
      .press = ink("#14161b", 0.12f),
      .shadow = ink("#12161f", 0.16f),
      .shadow_soft = ink("#12161f", 0.07f),
      .shadow_strong = ink("#12161f", 0.2f),
      .shadow_deep = ink("#12161f", 0.3f),
  };
}

// The overlays are white at low alpha here, where the light set uses dark ones at higher alpha:
// hover is 0.016 against 0.07.
Neutrals dark_neutrals() {
  return {
      .bg = ink("#121314"),
      .surface = ink("#1c1d20"),
      .border = ink("#ffffff", 0.05f),
      .text = ink("#eff0f2"),
      .text_muted = ink("#a2a5aa"),
      .divider = ink("#ffffff", 0.055f),
      .fill = ink("#ffffff", 0.05f),
      .fill_strong = ink("#ffffff", 0.085f),
      .fill_raised = ink("#4e5053"),
      .knob = ink("#fafafa"),
      .hover = ink("#ffffff", 0.016f),
      .press = ink("#ffffff", 0.03f),
      .shadow = ink("#000000", 0.42f),
      .shadow_soft = ink("#000000", 0.28f),
      .shadow_strong = ink("#000000", 0.3f),
      .shadow_deep = ink("#000000", 0.3f),
  };
}

}  // namespace

const Neutrals& theme(bool dark) {
  // Indexed by the flag, false being 0, so light must come first.
  static const std::array neutrals{light_neutrals(), dark_neutrals()};
  return neutrals[dark];
}

Color accent(std::size_t index, bool dark) {
  struct Hue {
    float lift, chroma, degrees;
  };
  static constexpr std::array<Hue, 6> kHues{{{0, 0.17f, 256},
                                             {0, 0.18f, 300},
                                             {0.02f, 0.19f, 357},
                                             {0.08f, 0.16f, 58},
                                             {0.04f, 0.16f, 152},
                                             {-0.02f, 0.012f, 265}}};
  // Index 7 gives 7 % 6 = 1, the second hue.
  const Hue& hue = kHues[index % kHues.size()];
  // Hue 3 has lift 0.08, so its lightness is 0.74 in dark and 0.68 in light.
  return color::oklch((dark ? 0.66f : 0.6f) + hue.lift, hue.chroma, hue.degrees);
}

}  // namespace weft::tok
