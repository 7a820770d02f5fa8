/*
 * Lays out a track of radio segments and marks the chosen one. In the fixed and equal-column
 * layouts a separate indicator element sits under the labels and slides when the selection moves;
 * in the full-width layout the chosen segment wears that look itself. Each segment takes its
 * colours, focus and press handling from its state and from whether it is selected.
 */
#include "weft_kit/controls/segmented.h"

#include <algorithm>

namespace weft_kit {
namespace {

constexpr float kHeight = 28;
constexpr float kRadius = 6;

El&& ringed(El&& element, Color fill, Color ring) {
  return element.fill(fill).box_shadow({.spread = 0.5f, .color = ring});
}

El&& as_selected(const Kit& kit, El&& element) {
  return ringed(std::move(element), kit.palette.bg_base, kit.palette.border_strong);
}

}  // namespace

El SegmentedControl::build(const Kit& kit) {
  El track = ringed(el::row(), kit.palette.layer_01, kit.palette.border_base);
  track.role("radiogroup").focus_group().h(kHeight).items_center().radius(kRadius);
  switch (layout_) {
    case SegmentLayout::Fixed: track.w(width_); break;
    case SegmentLayout::FullWidth: track.w_full(); break;
    case SegmentLayout::EqualColumns:
      // At least one column, even with no segments.
      track.equal_columns(std::max<std::size_t>(segments_.size(), 1));
      break;
  }
  // Added before the segments, so that their labels are drawn over it.
  if (selected_ && layout_ != SegmentLayout::FullWidth) track.child(indicator(kit));
  for (std::size_t index = 0; index < segments_.size(); ++index) track.child(segment(kit, index));
  return track;
}

El SegmentedControl::indicator(const Kit& kit) const {
  El indicator = as_selected(kit, el::row());
  indicator.key("indicator").h(kHeight).radius(kRadius).token_motion(kit.control_spring);
  if (layout_ == SegmentLayout::EqualColumns) {
    return indicator.grid_cell(static_cast<std::uint16_t>(*selected_));
  }
  // With a width of 232 and four segments a share is 58, so the indicator for index 2 starts at
  // 116. This needs a selection, which `build` has checked.
  const float share = width_ / static_cast<float>(std::max<std::size_t>(segments_.size(), 1));
  return indicator.w(share).absolute(share * static_cast<float>(*selected_), 0);
}

El SegmentedControl::segment(const Kit& kit, std::size_t index) const {
  const Palette& colors = kit.palette;
  const ActionState state = index < states_.size() ? states_[index] : ActionState::Normal;
  // False for every index when nothing is selected.
  const bool selected = index == selected_;
  const bool hovered = state == ActionState::Hovered;
  const bool live = on_pick_ && state == ActionState::Normal && !selected;

  El label =
      el::text(segments_[index]).key("label").font(with_line_height(kit.body, 13)).truncate();
  label.color(selected || hovered ? colors.text_base : colors.text_muted);
  if (live) label.group_color(colors.text_base);

  El segment = el::row(std::move(label)).role("radio").key("segment" + std::to_string(index));
  segment.label(segments_[index]).grow().shrink().h(kHeight).px(12).center().radius(kRadius);
  segment.focusable(state != ActionState::Disabled).focus_selected(selected);
  segment.focus_ring(colors.border_focus, 2, 1);
  if (index < helps_.size()) segment.help(helps_[index]);
  if (layout_ == SegmentLayout::EqualColumns) segment.grid_cell(static_cast<std::uint16_t>(index));
  if (layout_ == SegmentLayout::FullWidth && selected) as_selected(kit, std::move(segment));

  // Returns before the press handler is attached, so a disabled segment can't be picked.
  if (state == ActionState::Disabled) return segment.opacity(0.45f);
  if (state == ActionState::Focused) segment.outline(colors.border_focus, 2, 1);
  if (hovered && !selected) segment.fill(colors.hover);
  if (on_pick_) {
    // Holds its own copy of the handler and the index, since this builder may be gone when the
    // press comes.
    segment.on_press(
        [pick = on_pick_, index](weft::States states, Tx& tx) { pick(states, index, tx); });
  }
  return live ? kit.interactive(std::move(segment)) : std::move(segment);
}

}  // namespace weft_kit
