/*
 * Builds a trigger that shows the current value and, while open and enabled, a menu of options in
 * the overlays. The trigger is the return value; the menu finds it through its key, for placing
 * itself and for giving focus back. Nothing here changes the selection or the open state: presses
 * only run the application's handlers, and a later build shows the outcome.
 */
#include "weft_kit/controls/select.h"

namespace weft_kit {

Select::Select(std::string key, std::vector<std::string> options) : key_(std::move(key)) {
  for (std::string& value : options) options_.push_back({std::nullopt, std::move(value)});
}

// Options without a heading come only from the constructor, so they stay ahead of all groups.
Select&& Select::group(const std::string& heading, std::vector<std::string> options) {
  for (std::string& value : options) options_.push_back({heading, std::move(value)});
  return std::move(*this);
}

El Select::field(const Kit& kit) const {
  const Palette& colors = kit.palette;
  const std::string shown = current_.value_or(placeholder_);
  El value = el::text(shown).truncate().color(current_ ? colors.text_base : colors.text_faint);
  if (invalid_ && enabled() && kit.invalid) value.color(colors.danger.solid);
  El chevron = el::icon(open_ ? *kit.icons.chevron_up : *kit.icons.chevron_down, 16);
  chevron.key("chevron").color(colors.icon_muted);

  El trigger = framed_ ? framed_trigger(kit, std::move(value), std::move(chevron))
                       : compact_trigger(kit, std::move(value), std::move(chevron));
  trigger.role("combobox").key(key_ + "-trigger").label(shown).expanded(open_).items_center();
  trigger.focusable(enabled()).focus_ring(colors.border_focus, 1, 0);
  // Returns early, so a disabled trigger gets no toggle handler.
  if (!enabled()) return trigger.opacity(0.5f).unavailable();
  if (on_toggle_) trigger.on_press(on_toggle_);
  return trigger;
}

El Select::framed_trigger(const Kit& kit, El value, El chevron) const {
  const Palette& colors = kit.palette;
  const bool lit = open_ || state_ == ActionState::Hovered;
  El trigger = el::row(el::row(value.font(kit.control)).key("value").grow().shrink().pl(8),
                       el::row(std::move(chevron)).size(20, 20).center());
  trigger.size(width_, 28).pr(6).gap(8).radius(kit.radii.md);
  trigger.fill(lit ? palette::over(colors.hover, colors.bg_base) : colors.bg_base);
  trigger.gradient(kit.alpha(colors.white, 0.02f), kit.alpha(colors.white, 0));

  // The order sets which outline wins: an invalid field that has focus shows only the danger one.
  // Either outline replaces the button shadow.
  if (invalid_ && enabled()) return trigger.outline(colors.danger.solid, 1);
  if (state_ == ActionState::Focused && !open_) return trigger.outline(colors.border_focus, 1);
  if (state_ == ActionState::Normal && !open_) trigger.hover(colors.hover);
  return shadows(kit, std::move(trigger), kit.elevation.button_neutral);
}

El Select::compact_trigger(const Kit& kit, El value, El chevron) const {
  El trigger =
      el::row(value.key("value").font(with_line_height(kit.body_strong, 16)), std::move(chevron));
  trigger.h(24).padding(4).pl(8).gap(4).radius(kit.radii.sm);
  // An open trigger stays in the hover colour, even when pressed.
  if (open_ || state_ == ActionState::Hovered) return trigger.fill(kit.palette.hover);
  if (state_ == ActionState::Pressed) return trigger.fill(kit.palette.pressed);
  return enabled() ? kit.interactive(std::move(trigger)) : std::move(trigger);
}

El Select::build(const Kit& kit, Overlays& overlays) {
  if (!open_ || !enabled()) return field(kit);

  El listbox = el::column(fit_scroll(option_rows(kit))).key("listbox").role("listbox");
  // Six rows without headings take 4 + 6 * 28 + 5 * 2 + 4 = 186 and fit; a seventh makes 216, and
  // the list scrolls.
  listbox.focus_group().max_h(206).min_h(0).shrink();
  El panel = shadows(kit, el::column(std::move(listbox)), kit.elevation.floating);
  panel.key(key_ + "-content").focus_return(key_ + "-trigger");
  panel.min_w(160).max_w(368).radius(6).fill(kit.palette.layer_01);
  // The layer goes in first, beneath the panel. Without a handler there is neither a layer nor a
  // modal panel.
  if (on_dismiss_) {
    overlays.push_back(dismissal(key_ + "-scrim", on_dismiss_));
    panel.modal(on_dismiss_, /*click_outside=*/true);
  }
  overlays.push_back(menu_anchor(kit, std::move(panel), key_ + "-trigger", placement_, 2));
  return field(kit);
}

El Select::option_rows(const Kit& kit) const {
  El rows = el::column().key("rows").padding(4);
  for (std::size_t index = 0; index < options_.size(); ++index) {
    const auto& group = options_[index].group;
    // Only a change of heading starts a group: two neighbouring groups of the same name run
    // together under one heading, while the same name further down gets a new one.
    const bool starts_group = group && (index == 0 || group != options_[index - 1].group);
    if (starts_group) {
      El heading = el::text(*group).font(kit.caption_strong).color(kit.palette.text_faint);
      rows.child(el::row(std::move(heading))
                     .key("group" + std::to_string(index))
                     .h(28)
                     .px(12)
                     .items_center());
    }
    rows.child(option_row(kit, index).mt(index == 0 || starts_group ? 0 : 2));
  }
  return rows;
}

El Select::option_row(const Kit& kit, std::size_t index) const {
  const Palette& colors = kit.palette;
  const std::string& value = options_[index].value;
  // False for every option when there is no current value; options with equal values are all
  // marked.
  const bool chosen = value == current_;

  // Transparent rather than left out, so the label has the same room whether or not its row is
  // chosen.
  El check = el::icon(*kit.icons.check_small, 14).color(colors.icon_base).opacity(chosen ? 1 : 0);
  El row = el::row(
      el::text(value).key("label").font(kit.control).color(colors.text_base).grow().truncate(),
      el::row(std::move(check)).key("indicator").size(16, 16).center());
  row.key("option" + std::to_string(index)).role("option").label(value);
  row.focusable().focus_selected(chosen).h(28).pl(12).pr(6).gap(8).radius(4).items_center();
  if (value == highlighted_) {
    row.fill(colors.hover);
  } else {
    row.focus_highlight(colors.hover);
  }
  if (on_choose_) {
    // Copies the handler and the value, as this builder and its options may be gone when the press
    // comes.
    row.on_press(
        [choose = on_choose_, value](weft::States states, Tx& tx) { choose(states, value, tx); });
  }
  return row;
}

}  // namespace weft_kit
