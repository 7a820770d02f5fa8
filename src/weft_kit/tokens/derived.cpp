// A whole kit from three seed colours.

#include <algorithm>
#include <cmath>

#include "weft_kit/tokens/kit.h"

namespace weft_kit {
namespace {

/// The greys of a kit: steps of lightness away from the background, in the seeds' stronger hue.
class Surfaces {
 public:
  // Dark kits step towards white and light ones towards black. The hue comes from whichever seed
  // has the greater chroma, the length of its OKLab (a, b); on a tie the background's is used.
  Surfaces(const PaletteSeed& seed, bool dark) : direction_(dark ? 1 : -1) {
    const weft::Oklab background = seed.background.to_oklab();
    const weft::Oklab text = seed.text.to_oklab();
    const bool text_leads = std::hypot(text.a, text.b) > std::hypot(background.a, background.b);
    tint = text_leads ? palette::Tint{text.a, text.b} : palette::Tint{background.a, background.b};
    // Steps up from pure black would all look black.
    lightness_ = dark ? std::max(background.l, 0.145f) : background.l;
  }

  // With a black background in a dark kit, step(0.04) has lightness 0.145 + 0.04 = 0.185; with a
  // white one in a light kit, step(0.045) has 0.955. The clamp stops steps at black and white.
  // step(0) can differ from the seed background, since it uses the raised lightness and the chosen
  // tint.
  Color step(float distance) const {
    const float lightness = std::clamp(lightness_ + direction_ * distance, 0.0f, 1.0f);
    return Color::from_oklab({lightness, tint.a, tint.b, 1});
  }

  palette::Tint tint;

 private:
  float direction_;
  float lightness_;
};

// Sets the roles that are a seed colour itself, or the background seed at a low alpha for tints
// laid on contrasting controls.
void use_seeds(Palette& p, const PaletteSeed& seed) {
  p.page = p.bg_base = p.bg_deep = p.submit_fg = p.submit_icon = seed.background;
  p.text_inverse = p.text_contrast = p.text_invert_strong = seed.background;
  p.icon_inverse = p.icon_contrast = p.std_icon_invert = seed.background;
  p.submit_hover = seed.background.with_alpha(0.12f);
  p.contrast_hover = seed.background.with_alpha(0.1f);
  p.contrast_pressed = seed.background.with_alpha(0.2f);

  p.bg_inverse = p.bg_contrast = p.bg_icon_button_contrast = p.surface_float = seed.text;
  p.text_base = p.text_strong = p.std_text = p.icon_base = p.std_icon_strong = seed.text;
  p.knob = p.knob_on = seed.text;

  p.bg_accent = p.text_accent = p.icon_accent = seed.accent;
}

void derive_surfaces(Palette& p, const Surfaces& surfaces, bool dark) {
  p.layer_01 = surfaces.step(dark ? 0.04f : 0.02f);
  p.layer_02 = surfaces.step(dark ? 0.07f : 0.045f);
  p.layer_03 = surfaces.step(dark ? 0.10f : 0.065f);
  p.layer_04 = surfaces.step(dark ? 0.13f : 0.10f);
  p.bg_button_neutral = p.surface_weak = p.surface_raised = p.surface_raised_base = p.layer_01;
  p.surface_base = p.surface_disabled = p.layer_02;
  p.surface_raised_hover = p.layer_03;

  p.std_border = surfaces.step(dark ? 0.20f : 0.18f);
  p.border_weak = surfaces.step(0.12f);
  p.border_hover = surfaces.step(0.26f);
  p.border_active = surfaces.step(0.28f);
  p.border_disabled = surfaces.step(0.10f);

  // Only the solid colour survives from the neutral kit. The soft and border colours are mixed
  // again so that they suit this background rather than the neutral one.
  for (Tone* tone : {&p.success, &p.warning, &p.danger, &p.info}) {
    *tone = Tone::on(surfaces.step(0), tone->solid, 0.12f, 0.35f);
  }
}

// Muted text must reach a contrast of 4.5 and faint text one of 3, so either may end up closer to
// the text seed than its weight says. The borders and tints go through Kit::alpha, which reads the
// backdrop; it has to be set before this runs.
void derive_from_text(Kit& kit, const PaletteSeed& seed, palette::Tint tint) {
  Palette& p = kit.palette;
  const bool dark = kit.dark;
  p.text_muted = palette::secondary(seed.background, seed.text, tint, dark ? 0.72f : 0.57f, 4.5f);
  p.text_faint = palette::secondary(seed.background, seed.text, tint, dark ? 0.54f : 0.36f, 3);
  p.icon_muted = p.text_weak = p.std_icon = p.text_muted;
  p.icon_faint = p.icon_weaker = p.text_faint;

  p.border_base = kit.alpha(seed.text, dark ? 0.11f : 0.10f);
  p.border_muted = kit.alpha(seed.text, 0.08f);
  p.border_strong = kit.alpha(seed.text, 0.20f);
  p.hover = p.surface_hover = kit.alpha(seed.text, dark ? 0.06f : 0.05f);
  p.pressed = kit.alpha(seed.text, dark ? 0.10f : 0.08f);
}

// An explicit colour wins. The comparisons are between whole variants, and what is left after them
// is Auto, which gets the blue at hue 264, lighter in a dark kit.
Color focus_color(const FocusColor& focus, const PaletteSeed& seed, bool dark) {
  if (const Color* given = std::get_if<Color>(&focus)) return *given;
  if (focus == FocusColor(FocusSource::Accent)) return seed.accent;
  if (focus == FocusColor(FocusSource::Text)) return seed.text;
  return weft::color::oklch(dark ? 0.7f : 0.58f, 0.15f, 264);
}

// Layers without blur are outlines and take the border colour; blurred ones all get the same
// black, at alpha 0.3 or 0.12. It reads border_base, so it must follow derive_from_text.
void retint_shadows(Kit& kit) {
  const Color shade = weft::color::kBlack.with_alpha(kit.dark ? 0.3f : 0.12f);
  Elevation& lists = kit.elevation;
  for (Elevation::Layers* list : {&lists.raised, &lists.floating, &lists.overlay,
                                  &lists.button_neutral, &lists.button_contrast, &lists.elements,
                                  &lists.switch_off, &lists.switch_on, &lists.md, &lists.knob}) {
    for (el::Shadow& layer : *list) layer.color = layer.blur == 0 ? kit.palette.border_base : shade;
  }
}

}  // namespace

// Starts from the neutral kit, which supplies type, icons, shadow shapes and the roles not derived
// here, such as scrim and submit_highlight. The kit is dark when the text is more luminous than
// the background, and light when they are equal. The backdrop comes first because later steps
// correct translucent colours against it.
Kit Kit::from_palette(const PaletteSeed& seed, FocusColor focus) {
  Kit kit = neutral(seed.text.luminance() > seed.background.luminance());
  kit.backdrop = seed.background;
  kit.ring_color = [](const Palette& colors) { return colors.border_base; };

  const Surfaces surfaces(seed, kit.dark);
  use_seeds(kit.palette, seed);
  derive_surfaces(kit.palette, surfaces, kit.dark);
  derive_from_text(kit, seed, surfaces.tint);
  kit.palette.border_focus = focus_color(focus, seed, kit.dark);
  retint_shadows(kit);
  return kit;
}

}  // namespace weft_kit
