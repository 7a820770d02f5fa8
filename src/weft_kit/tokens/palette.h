#pragma once

#include <string_view>

#include "weft/core/color.h"

namespace weft_kit {

using weft::Color;

/// The colours of one status.
struct Tone {
  /// A tinted background.
  Color soft{};
  Color solid{};
  Color border{};
  Color text{};

  /// `solid`, with a background and a border that lie these fractions of the way to it.
  static Tone on(Color background, Color solid, float soft_amount, float border_amount);
};

/// Every colour that widgets draw with, by role. A theme addresses them by these names.
struct Palette {
  Tone success, warning, danger, info;

  Color page, bg_base, bg_deep, layer_01, layer_02, layer_03, layer_04, bg_inverse, bg_contrast,
      bg_button_neutral, bg_icon_button_contrast, bg_accent;
  Color submit_highlight, submit_hover, submit_fg, submit_icon;
  Color text_base, text_muted, text_faint, text_inverse, text_contrast, text_accent;
  Color icon_base, icon_muted, icon_faint, icon_inverse, icon_contrast, icon_accent;
  Color border_muted, border_base, border_strong, border_focus;
  Color hover, pressed, contrast_hover, contrast_pressed, scrim, depth_top, depth_bottom, white,
      black, knob, knob_on;
  Color surface_base, surface_weak, surface_hover, surface_raised, surface_raised_base,
      surface_raised_hover, surface_float, surface_disabled;
  Color border_weak, border_hover, border_active, border_disabled;
  Color text_strong, text_weak, text_invert_strong, icon_weaker;
  Color std_border, std_icon, std_icon_invert, std_icon_strong, std_text;

  /// Null when no role colour has this name.
  Color* role(std::string_view name);
};

namespace palette {

/// The hue and chroma of a colour: its OKLab a and b.
struct Tint {
  float a = 0;
  float b = 0;
};

/// The WCAG contrast ratio, from 1 to 21.
float contrast(Color first, Color second);
/// Interpolates in OKLab, alpha included.
Color mix(Color from, Color to, float amount);
/// Interpolates the four stored components.
Color lerp(Color from, Color to, float amount);
/// What `top` looks like laid over `bottom`, in the thread's blend mode.
Color over(Color top, Color bottom);

/// Quieter text: `weight` of the way from the background to the foreground, or as much further as
/// `min_contrast` takes. The foreground itself when even that falls short.
Color secondary(Color background, Color foreground, Tint tint, float weight, float min_contrast);

}  // namespace palette
}  // namespace weft_kit
