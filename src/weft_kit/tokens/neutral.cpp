// The kit made of the framework's own colours, from which every other one starts.

#include "weft/el/tok.h"
#include "weft_kit/tokens/glyphs.h"
#include "weft_kit/tokens/kit.h"

namespace weft_kit {
namespace {

using weft::color::kBlack;
using weft::color::kWhite;

void set_type_scale(Kit& kit) {
  const auto style = [](float size, float weight, float line_height) {
    return TextStyle{.size = size, .weight = weight, .line_height = line_height};
  };
  kit.body = style(13, 400, 20);
  kit.body_strong = style(13, 500, 20);
  kit.control = style(13, 400, 16);
  kit.caption = style(11, 400, 12);
  kit.caption_strong = style(11, 500, 12);
  kit.title = style(14, 400, 21);
  kit.title_strong = style(14, 500, 21);
  kit.label = style(13, 400, 19.5f);
  kit.label_strong = style(13, 500, 19.5f);
  kit.small = style(12, 400, 18);
  kit.small_strong = style(12, 500, 18);
  kit.mono = style(12, 400, 18);
  // The style helper sets no family, so this has to follow the assignment above, which would
  // overwrite it.
  kit.mono.family = weft::Family::mono();
}

// Builds a status colour from its hue alone. In both appearances the border's lightness lies
// between those of soft and solid: 0.3, 0.4, 0.75 when dark and 0.95, 0.85, 0.5 when light. Chroma
// rises along with it, from 0.04 through 0.08 to 0.15, so that large soft areas stay quiet.
Tone status_tone(float hue, bool dark) {
  using weft::color::oklch;
  const Color solid = oklch(dark ? 0.75f : 0.5f, 0.15f, hue);
  return {.soft = oklch(dark ? 0.3f : 0.95f, 0.04f, hue),
          .solid = solid,
          .border = oklch(dark ? 0.4f : 0.85f, 0.08f, hue),
          .text = solid};
}

// Assigns every role of the palette. A role added to Palette needs a line here too, because
// from_palette starts from this result and replaces only some of the roles.
Palette neutral_palette(bool dark) {
  const weft::tok::Neutrals& neutrals = weft::tok::theme(dark);
  Palette p;
  // These OKLCH hues are a green, a yellow, a red and a blue.
  p.success = status_tone(150, dark);
  p.warning = status_tone(80, dark);
  p.danger = status_tone(25, dark);
  p.info = status_tone(256, dark);

  p.page = p.bg_deep = p.layer_01 = neutrals.bg;
  p.bg_base = p.bg_button_neutral = p.surface_raised = p.surface_raised_base = neutrals.surface;
  p.submit_fg = p.submit_icon = p.text_inverse = p.text_contrast = neutrals.surface;
  p.icon_inverse = p.icon_contrast = p.text_invert_strong = p.std_icon_invert = neutrals.surface;
  p.layer_02 = p.surface_base = p.surface_weak = p.surface_disabled = neutrals.fill;
  p.layer_03 = neutrals.fill_strong;
  p.layer_04 = neutrals.fill_raised;

  p.bg_inverse = p.bg_contrast = p.bg_icon_button_contrast = p.surface_float = neutrals.text;
  p.text_base = p.icon_base = p.text_strong = p.std_icon_strong = p.std_text = neutrals.text;
  p.text_muted = p.icon_muted = p.text_weak = p.icon_weaker = p.std_icon = neutrals.text_muted;
  p.text_faint = neutrals.text_muted.with_alpha(0.8f);
  p.icon_faint = neutrals.text_muted.with_alpha(0.7f);

  p.border_base = p.border_hover = p.std_border = neutrals.border;
  p.border_muted = p.border_strong = p.border_weak = p.border_disabled = neutrals.divider;
  // The accent is set first, since the focus and active borders on the next line copy it.
  p.bg_accent = p.text_accent = p.icon_accent = weft::tok::accent(0, dark);
  p.border_focus = p.border_active = p.bg_accent;

  p.knob = p.knob_on = neutrals.knob;
  p.hover = p.surface_hover = p.surface_raised_hover = neutrals.hover;
  p.pressed = neutrals.press;
  // White tints for dark or accented controls. from_palette replaces the hover and pressed ones by
  // its background seed at the same alphas, but keeps submit_highlight.
  p.submit_highlight = p.contrast_pressed = kWhite.with_alpha(0.2f);
  p.submit_hover = kWhite.with_alpha(0.12f);
  p.contrast_hover = kWhite.with_alpha(0.1f);
  p.scrim = kBlack.with_alpha(0.3f);
  p.depth_top = p.white = kWhite;
  p.depth_bottom = kWhite.with_alpha(0);
  p.black = kBlack;
  return p;
}

// Blur decides how a layer is treated later: from_palette and shadows() both take a layer with
// zero blur for an outline and recolour it as a border. So the ring must keep no blur, and each
// drop shadow needs some, if only 0.5.
Elevation neutral_elevation(const weft::tok::Neutrals& neutrals) {
  // Without offset or blur, a spread of 0.5 draws a hairline around the element.
  const el::Shadow ring{.spread = 0.5f, .color = neutrals.border};
  const auto drop = [](float y, float blur, Color color) {
    return el::Shadow{.y = y, .blur = blur, .color = color};
  };
  // Greater height means a larger offset, with a blur of twice that: 1 and 2, 4 and 8, 8 and 16.
  // The switch lists are empty, so shadows() adds nothing for them.
  return {.raised = {drop(1, 2, neutrals.shadow), ring},
          .floating = {drop(4, 8, neutrals.shadow), ring},
          .overlay = {drop(8, 16, neutrals.shadow), ring},
          .button_neutral = {drop(1, 1.5f, neutrals.shadow), ring},
          .button_contrast = {drop(1, 1.5f, neutrals.shadow)},
          .elements = {drop(0.5f, 0.5f, neutrals.shadow_strong)},
          .switch_off = {},
          .switch_on = {},
          .md = {drop(4, 8, neutrals.shadow_soft)},
          .knob = {drop(1, 3, neutrals.shadow_deep)}};
}

}  // namespace

// Leaves backdrop and ring_color unset, so Kit::alpha returns its colours uncorrected and
// shadows() keeps the colours stored in the lists.
Kit Kit::neutral(bool dark) {
  Kit kit;
  kit.dark = dark;
  set_type_scale(kit);
  kit.palette = neutral_palette(dark);
  kit.elevation = neutral_elevation(weft::tok::theme(dark));
  // The slots point at constants that live as long as the program, so copying a kit copies only
  // pointers. A slot left out here would be null, and the entries must keep the order in which
  // Icons declares them. Close and clear share one glyph.
  kit.icons = {.check = &glyphs::kCheck,
               .check_small = &glyphs::kCheckSmall,
               .chevron_down = &glyphs::kChevronDown,
               .chevron_up = &glyphs::kChevronUp,
               .caret_right = &glyphs::kCaretRight,
               .triangle_down = &glyphs::kTriangleDown,
               .triangle_right = &glyphs::kTriangleRight,
               .close = &glyphs::kClose,
               .clear = &glyphs::kClose,
               .copy = &glyphs::kCopy,
               .search = &glyphs::kSearch,
               .lock = &glyphs::kLock,
               .eye = &glyphs::kEye,
               .eye_off = &glyphs::kEyeOff,
               .circle_x = &glyphs::kCircleX,
               .dash = &glyphs::kDash};
  return kit;
}

}  // namespace weft_kit
