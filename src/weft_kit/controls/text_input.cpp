/*
 * Builds a single-line field from a value part, which holds the icon and the input, then an
 * optional trailing element and an optional Clear or Copy button. Unless the field is bare,
 * field_shell draws the box around it from the state, the invalid flag and the input's focus. The
 * handlers and the trailing element are moved out on the way, so a TextInput is good for one
 * build.
 */
#include "weft_kit/controls/text_input.h"

#include <algorithm>

namespace weft_kit {

El TextInput::build(const Kit& kit) {
  const TextStyle& style = font_ ? *font_ : kit.control;
  const float line = style.resolved_line_height();
  // A given height is raised to at least the line, or the padding below would turn negative.
  // Without one, a line of 20 gives max(28, 32) = 32 and so 6 above and below the text.
  const float height =
      height_ ? std::max(*height_, line) : std::max(large_ ? 32.0f : 28.0f, line + 12);

  El value = el::row().key("value").grow().shrink().gap(6).items_center();
  if (icon_) {
    El icon = el::icon(*icon_, icon_size_).color(kit.palette.icon_muted);
    value.child(el::row(std::move(icon)).key("leading").pl(8).center());
  } else {
    // With the gap of 6 this puts the text 8 from the edge, the same inset the icon has.
    value.child(el::row().w(2));
  }
  // The input is as high as the field, so that a press above or below the text still lands in it.
  value.child(input(kit, style).py((height - line) / 2));

  El field = el::row(std::move(value)).role("textbox").label(label_.value_or(placeholder_));
  field.h(height).pr(8).gap(8).items_center();
  width_ ? field.w(*width_) : field.w_full();
  if (trailing_) field.child(el::row(std::move(trailing_)).key("trailing").center());
  field.child(action_button(kit));

  // Without the box field_shell is not called, so the fading of a disabled field has to happen
  // here.
  if (bare_) return field.opacity(enabled() ? 1 : 0.5f);
  return field_shell(kit, std::move(field), {state_, invalid_, edit_.focused});
}

El TextInput::input(const Kit& kit, const TextStyle& style) {
  const Palette& colors = kit.palette;
  // A boxed field shows the error by its outline, so its text turns red only if kit.invalid holds
  // too; a bare one has no outline and relies on the text.
  const bool red = invalid_ && enabled() && (kit.invalid || bare_);
  El input = el::text_input(edit_, style).single_line().key("input").grow().shrink();
  // The input takes the focus, so it carries the name; a secure one shows no text to read.
  input.label(label_.value_or(placeholder_));
  input.rich_style({.list_marker_color = colors.text_muted,
                    .code_background = colors.layer_03,
                    .block_background = colors.layer_02,
                    .link_color = colors.text_accent,
                    .quote_bar_color = colors.border_strong});
  input.color(red ? colors.danger.solid : colors.text_base).selection_color(kit.selection());
  input.placeholder(placeholder_, red ? colors.danger.solid : colors.text_faint);
  // Returning here leaves a disabled input without any of the handlers.
  if (!enabled()) return input.inert();
  return input.on_edit(std::move(on_edit_))
      .on_input_change(std::move(on_change_))
      .on_submit(std::move(on_submit_))
      .on_input_key(std::move(on_key_));
}

std::optional<El> TextInput::action_button(const Kit& kit) {
  // Clear wins over Copy, and being secure rules out Copy alone.
  if (!clearable_ && (!copyable_ || edit_.is_secure())) return std::nullopt;
  El icon = el::icon(clearable_ ? *kit.icons.clear : *kit.icons.copy, 16);
  El button = el::row(icon.color(kit.palette.icon_muted)).key("action").role("button").center();
  if (clearable_) {
    // The negative margin cancels the field's right padding of 8, so the button reaches the
    // field's edge.
    button.label("Clear").size(28, 28).radius(kit.radii.md).mr(-8);
  } else {
    button.label("Copy").size(20, 20).radius(kit.radii.sm);
  }
  // A disabled field still shows the button, without a handler, so its layout stays the same.
  if (!enabled()) return button;
  if (on_action_) button.on_press(std::move(on_action_));
  return kit.interactive(std::move(button));
}

El field_shell(const Kit& kit, El field, FieldLook look) {
  const Palette& colors = kit.palette;
  field.radius(kit.radii.md).fill(colors.bg_base).token_motion(kit.control_spring);
  field.gradient(kit.alpha(colors.white, look.sheen_top),
                 kit.alpha(colors.white, look.sheen_bottom));

  // The order of these tests sets the priority: disabled hides an error, an error hides the focus,
  // and focus hides hover. The outlined cases return without the neutral shadows.
  if (look.state == ActionState::Disabled) {
    return shadows(kit, std::move(field), kit.elevation.button_neutral).opacity(0.5f);
  }
  if (look.invalid) return field.outline(colors.danger.solid, 1);
  if (look.focused || look.state == ActionState::Focused) {
    return field.outline(colors.border_focus, 1);
  }
  if (look.state == ActionState::Hovered) field.fill(palette::over(colors.hover, colors.bg_base));
  if (look.state == ActionState::Normal) field.hover(colors.hover);
  return shadows(kit, std::move(field), kit.elevation.button_neutral);
}

}  // namespace weft_kit
