/*
 * Turns a button variant into colours, border and shadows, and draws those onto an element. The
 * skin overload that takes enabled builds on the one without it, which assembles the look from
 * flat, raised or solid, and then greys out the coloured variants when no press is taken. Whoever
 * calls paint must apply text, icon and dim separately, since paint does not read them.
 */
#include "weft_kit/controls/skin.h"

namespace weft_kit {
namespace {

Skin flat(const Kit& kit, Color text, Color icon) {
  return {.hover = kit.palette.hover, .press = kit.palette.pressed, .text = text, .icon = icon};
}

Skin raised(const Kit& kit, Color ink) {
  // The tints come from flat, so a change to them there also reaches Neutral, Danger and Warning.
  Skin look = flat(kit, ink, ink);
  look.shadows = kit.elevation.button_neutral;
  look.fill = kit.palette.bg_button_neutral;
  return look;
}

// Here hover and press are blended against the fill, whereas flat passes the palette's tints on as
// they are.
Skin solid(const Kit& kit, Color fill, Color hover, Color ink, Color highlight) {
  return {.shadows = kit.elevation.button_contrast,
          .fill = fill,
          .hover = kit.blended(hover, fill),
          .press = kit.blended(kit.palette.contrast_pressed, fill),
          .text = ink,
          .icon = ink,
          .highlight = {{kit.blended(highlight, fill), weft::color::kWhite.with_alpha(0)}},
          .dim = 0.4f};
}

/// A coloured button that takes no press loses its colour, which at reduced opacity still reads
/// as the live one, most of all on a dark ground. Only its colours change, which fade, so that
/// nothing of it jumps when it comes to take presses.
Skin unlit(const Kit& kit, Skin look) {
  const Palette& colors = kit.palette;
  look.fill = colors.surface_disabled;
  look.text = colors.text_faint;
  look.icon = colors.icon_faint;
  // The greys already show the disabled state, so this replaces the 0.4 from solid, which would
  // fade them a second time.
  look.dim = 1;
  return look;
}

}  // namespace

Skin skin(const Kit& kit, ButtonVariant variant, bool enabled) {
  Skin look = skin(kit, variant);
  // Danger and Warning are not listed: when disabled they keep their colours and rely on the
  // default dim of 0.5.
  if (!enabled && (variant == ButtonVariant::Submit || variant == ButtonVariant::Contrast))
    return unlit(kit, std::move(look));
  return look;
}

Skin skin(const Kit& kit, ButtonVariant variant) {
  const Palette& colors = kit.palette;
  switch (variant) {
    case ButtonVariant::Neutral: return raised(kit, colors.text_base);
    case ButtonVariant::Danger: return raised(kit, colors.danger.solid);
    case ButtonVariant::Warning: return raised(kit, colors.warning.solid);
    case ButtonVariant::Contrast:
      return solid(kit, colors.bg_contrast, colors.contrast_hover, colors.text_contrast,
                   weft::color::kWhite.with_alpha(0.2f));
    case ButtonVariant::Submit:
      return solid(kit, colors.bg_icon_button_contrast, colors.submit_hover, colors.submit_fg,
                   colors.submit_highlight);
    case ButtonVariant::Ghost: return flat(kit, colors.text_base, colors.text_base);
    case ButtonVariant::GhostMuted: return flat(kit, colors.text_muted, colors.icon_muted);
    case ButtonVariant::GhostFaint: return flat(kit, colors.text_faint, colors.icon_faint);
    case ButtonVariant::Outline: {
      Skin look = flat(kit, colors.text_base, colors.text_base);
      look.border = {colors.border_muted, 1};
      return look;
    }
    case ButtonVariant::Inert:
      return {.border = {{colors.border_muted, 0.5f}},
              .fill = colors.layer_02,
              .text = colors.text_base,
              .icon = colors.text_base,
              .dim = 1};
  }
  // Every enumerator returns above; one added without a case would get here, which is undefined
  // behaviour.
  std::unreachable();
}

El paint(const Kit& kit, El element, const Skin& skin, ActionState state, bool interactive) {
  const Color focus = kit.palette.border_focus;
  if (interactive && state != ActionState::Disabled) element.focusable().focus_ring(focus, 2, 2.5f);

  element.fill(skin.fill);
  // A given hover or press is painted straight into the fill, even when the element is not
  // interactive.
  if (state == ActionState::Hovered) element.fill(palette::over(skin.hover, skin.fill));
  if (state == ActionState::Pressed) element.fill(palette::over(skin.press, skin.fill));
  element = shadows(kit, std::move(element), skin.shadows);
  if (skin.highlight) element.gradient(skin.highlight->first, skin.highlight->second);
  if (skin.border) element.border(skin.border->color, skin.border->width);

  if (!interactive) return element;
  if (state == ActionState::Focused) return element.outline(focus, 2, 2.5f);
  // Hovered and Pressed already carry their tint in the fill, so tinted is left to the Normal
  // state.
  if (state == ActionState::Normal) return tinted(std::move(element), skin.hover, skin.press);
  return element;
}

}  // namespace weft_kit
