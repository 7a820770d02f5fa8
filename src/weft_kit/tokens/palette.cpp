/*
 * Looks up palette roles by name and does the colour arithmetic from which kits are derived.
 * Tone::on builds a status colour's background and border with mix, and secondary searches for a
 * readable quiet text colour with contrast. Mixing and the search work in OKLab, where equal steps
 * look about equally large, while lerp and over work on the stored components. The result of over
 * also depends on the thread's blend mode, so a colour computed with it suits only the mode in
 * force at the time.
 */
#include "weft_kit/tokens/palette.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/el/theme.h"

namespace weft_kit {
namespace {

// Pairs each plain colour field of Palette with its name. A new field compiles without an entry
// but cannot be found by name. The status tones are not listed, so role("danger") gives null.
constexpr std::pair<std::string_view, Color Palette::*> kRoles[] = {
    {"page", &Palette::page},
    {"bg_base", &Palette::bg_base},
    {"bg_deep", &Palette::bg_deep},
    {"layer_01", &Palette::layer_01},
    {"layer_02", &Palette::layer_02},
    {"layer_03", &Palette::layer_03},
    {"layer_04", &Palette::layer_04},
    {"bg_inverse", &Palette::bg_inverse},
    {"bg_contrast", &Palette::bg_contrast},
    {"bg_button_neutral", &Palette::bg_button_neutral},
    {"bg_icon_button_contrast", &Palette::bg_icon_button_contrast},
    {"bg_accent", &Palette::bg_accent},
    {"submit_highlight", &Palette::submit_highlight},
    {"submit_hover", &Palette::submit_hover},
    {"submit_fg", &Palette::submit_fg},
    {"submit_icon", &Palette::submit_icon},
    {"text_base", &Palette::text_base},
    {"text_muted", &Palette::text_muted},
    {"text_faint", &Palette::text_faint},
    {"text_inverse", &Palette::text_inverse},
    {"text_contrast", &Palette::text_contrast},
    {"text_accent", &Palette::text_accent},
    {"icon_base", &Palette::icon_base},
    {"icon_muted", &Palette::icon_muted},
    {"icon_faint", &Palette::icon_faint},
    {"icon_inverse", &Palette::icon_inverse},
    {"icon_contrast", &Palette::icon_contrast},
    {"icon_accent", &Palette::icon_accent},
    {"border_muted", &Palette::border_muted},
    {"border_base", &Palette::border_base},
    {"border_strong", &Palette::border_strong},
    {"border_focus", &Palette::border_focus},
    {"hover", &Palette::hover},
    {"pressed", &Palette::pressed},
    {"contrast_hover", &Palette::contrast_hover},
    {"contrast_pressed", &Palette::contrast_pressed},
    {"scrim", &Palette::scrim},
    {"depth_top", &Palette::depth_top},
    {"depth_bottom", &Palette::depth_bottom},
    {"white", &Palette::white},
    {"black", &Palette::black},
    {"knob", &Palette::knob},
    {"knob_on", &Palette::knob_on},
    {"surface_base", &Palette::surface_base},
    {"surface_weak", &Palette::surface_weak},
    {"surface_hover", &Palette::surface_hover},
    {"surface_raised", &Palette::surface_raised},
    {"surface_raised_base", &Palette::surface_raised_base},
    {"surface_raised_hover", &Palette::surface_raised_hover},
    {"surface_float", &Palette::surface_float},
    {"surface_disabled", &Palette::surface_disabled},
    {"border_weak", &Palette::border_weak},
    {"border_hover", &Palette::border_hover},
    {"border_active", &Palette::border_active},
    {"border_disabled", &Palette::border_disabled},
    {"text_strong", &Palette::text_strong},
    {"text_weak", &Palette::text_weak},
    {"text_invert_strong", &Palette::text_invert_strong},
    {"icon_weaker", &Palette::icon_weaker},
    {"std_border", &Palette::std_border},
    {"std_icon", &Palette::std_icon},
    {"std_icon_invert", &Palette::std_icon_invert},
    {"std_icon_strong", &Palette::std_icon_strong},
    {"std_text", &Palette::std_text},
};

}  // namespace

Tone Tone::on(Color background, Color solid, float soft_amount, float border_amount) {
  return {.soft = palette::mix(background, solid, soft_amount),
          .solid = solid,
          .border = palette::mix(background, solid, border_amount),
          .text = solid};
}

// Returns a pointer into this palette, so writing through it changes the role; it is valid only as
// long as the palette stays in place.
Color* Palette::role(std::string_view name) {
  for (const auto& [role_name, field] : kRoles) {
    if (role_name == name) return &(this->*field);
  }
  return nullptr;
}

namespace palette {

float contrast(Color first, Color second) {
  // The braces matter: minmax of a list returns copies, while minmax of two arguments returns
  // references, which would dangle once the luminances are gone.
  const auto [darker, lighter] = std::minmax({first.luminance(), second.luminance()});
  // White on black gives 1.05 / 0.05 = 21, and equal colours give 1. The 0.05 also keeps the
  // divisor above zero.
  return (lighter + 0.05f) / (darker + 0.05f);
}

Color mix(Color from, Color to, float amount) {
  const weft::Oklab start = from.to_oklab();
  const weft::Oklab end = to.to_oklab();
  return Color::from_oklab({std::lerp(start.l, end.l, amount), std::lerp(start.a, end.a, amount),
                            std::lerp(start.b, end.b, amount),
                            std::lerp(start.alpha, end.alpha, amount)});
}

// Halfway from black to white is 0.5 in each channel here, but about 0.125 with mix, because OKLab
// lightness follows the cube root of light.
Color lerp(Color from, Color to, float amount) {
  return {std::lerp(from.r, to.r, amount), std::lerp(from.g, to.g, amount),
          std::lerp(from.b, to.b, amount), std::lerp(from.a, to.a, amount)};
}

Color over(Color top, Color bottom) {
  // The part of the bottom colour that the top lets through. With both alphas at 0.5 it is 0.25,
  // the total is 0.75, and the top supplies two thirds of the colour.
  const float showing = bottom.a * (1 - top.a);
  const float alpha = top.a + showing;
  // Two fully transparent colours would otherwise divide by zero.
  if (alpha <= 0) return weft::color::kTransparent;
  const auto blend = [&](float upper, float lower) {
    using namespace weft::color;
    // Stored components are linear, so the sRGB mode encodes, mixes and decodes again.
    // Half-transparent white over opaque black gives 0.5 in linear mode and about 0.21 in sRGB
    // mode.
    if (!weft::theme::blends_srgb()) return (upper * top.a + lower * showing) / alpha;
    return srgb_to_linear((linear_to_srgb(upper) * top.a + linear_to_srgb(lower) * showing) /
                          alpha);
  };
  return {blend(top.r, bottom.r), blend(top.g, bottom.g), blend(top.b, bottom.b), alpha};
}

Color secondary(Color background, Color foreground, Tint tint, float weight, float min_contrast) {
  const float start = background.to_oklab().l;
  const float span = foreground.to_oklab().l - start;
  // Colours on this path change only in lightness and keep the given tint, so even at(1) can
  // differ in hue from the foreground.
  const auto at = [&](float amount) {
    return Color::from_oklab({start + amount * span, tint.a, tint.b, 1});
  };
  if (contrast(background, at(weight)) >= min_contrast) return at(weight);
  // If the foreground itself falls short, a search towards it has no goal to find.
  if (contrast(background, foreground) < min_contrast) return foreground;

  float too_faint = weight;
  float enough = 1;
  // Bisects between an amount that failed and one taken as enough. From a weight of 0.36 it first
  // tries 0.68, then 0.84 if that was too faint or 0.52 if it passed. After 24 halvings the gap is
  // about as fine as a float can tell apart.
  for (int round = 0; round < 24; ++round) {
    const float middle = (too_faint + enough) / 2;
    (contrast(background, at(middle)) < min_contrast ? too_faint : enough) = middle;
  }
  // Takes the upper end, since the last middle may have been on the failing side.
  return at(enough);
}

}  // namespace palette
}  // namespace weft_kit
