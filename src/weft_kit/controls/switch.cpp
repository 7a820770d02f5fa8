/*
 * Builds a switch as a row of optional label, optional description and a track with a sliding
 * knob. The row carries the role, the value and the press handler, while one of two track builders
 * draws the control from the same on_ and state_. build moves the press handler out, so a Switch
 * is good for one build. The track and knob keep the same keys in both forms.
 */
#include "weft_kit/controls/switch.h"

#include <cmath>

namespace weft_kit {
namespace {

struct Geometry {
  weft::Size track;
  weft::Size knob;
  float inset;
};

// Indexed by the numeric value of ControlSize, so the rows must follow the order of that enum. In
// each row the knob's height plus twice the inset equals the track's height, as in 14 + 2 * 1 =
// 16, which centres the knob.
constexpr Geometry kSizes[] = {{{36, 16}, {21, 14}, 1},
                               {{44, 20}, {26, 16}, 2},
                               {{54, 24}, {32, 20}, 2},
                               {{64, 28}, {38, 24}, 2},
                               {{80, 36}, {48, 30}, 3}};

El capsule(const Kit& kit, weft::Size size) {
  return el::row().size(size.width, size.height).radius(size.height / 2).motion(kit.control_spring);
}

/// How much of its height the knob grows by, towards the middle of the track.
float stretch(ActionState state) {
  // The result is a share of the height but is added to the width: a knob 14 high, pressed, gains
  // round(4.9) = 5.
  if (state == ActionState::Pressed) return 0.35f;
  return state == ActionState::Hovered ? 0.15f : 0;
}

}  // namespace

El Switch::build(const Kit& kit) {
  const Palette& colors = kit.palette;
  El row = el::row().role("switch").item_selected(on_).gap(8).items_center().focusable(enabled());
  row.unavailable(!enabled());
  if (label_) row.label(*label_);
  if (label_ && !label_hidden_) {
    row.child(el::text(*label_)
                  .key("label")
                  .font(with_line_height(std_form_ ? kit.label : kit.caption, 16))
                  .color(std_form_ ? colors.std_text : colors.text_faint));
  }
  if (description_) {
    row.child(el::text(*description_)
                  .key("description")
                  .font(with_line_height(kit.small, 15.6f))
                  .color(colors.std_text));
  }
  El track = std_form_ ? outlined_track(kit) : accent_track(kit);
  // The row takes the focus, but the ring is set on the track, so that it does not surround the
  // text.
  row.child(track.key("control").focus_ring(colors.border_focus, 2, 1));
  if (enabled() && on_press_) row.on_press(std::move(on_press_));
  return row;
}

El Switch::accent_track(const Kit& kit) const {
  const Palette& colors = kit.palette;
  const auto [track_size, resting_knob, inset] = kSizes[static_cast<std::size_t>(size_)];

  const Color knob_color = on_ ? colors.knob_on : colors.knob;
  const Color depth = kit.blended(colors.depth_top, knob_color);
  const float width = resting_knob.width + std::round(resting_knob.height * stretch(state_));
  El knob = capsule(kit, {width, resting_knob.height})
                .key("thumb")
                .absolute(on_ ? track_size.width - inset - width : inset, inset)
                .fill(knob_color)
                .gradient(depth, kit.blended(colors.depth_bottom, knob_color))
                .border(depth, 0.5f);

  const Color fill = on_ ? colors.bg_accent : colors.layer_04;
  const Color hover = on_ ? kit.blended(colors.contrast_hover, fill) : colors.hover;
  const Color sheen = kit.blended(colors.white.with_alpha(on_ ? 0.1f : 0.2f), fill);
  El track = shadows(kit, capsule(kit, track_size),
                     on_ ? kit.elevation.switch_on : kit.elevation.switch_off);
  track.fill(state_ == ActionState::Hovered ? palette::over(hover, fill) : fill)
      .gradient(colors.white.with_alpha(0), sheen)
      .child(shadows(kit, std::move(knob), kit.elevation.elements));
  // A given Hovered state is already in the fill above; here the Normal state gets its tint for a
  // live hover.
  if (state_ == ActionState::Normal) track.hover(hover);
  if (state_ == ActionState::Focused) track.outline(colors.border_focus, 2, 1);
  if (!enabled()) track.opacity(0.5f);
  return track;
}

El Switch::outlined_track(const Kit& kit) const {
  const Palette& colors = kit.palette;
  El track = capsule(kit, {28, 16});
  // Hover is tested first, so a hovered track has the same colours on and off, and the knob's
  // place tells them apart.
  if (state_ == ActionState::Hovered) {
    track.fill(colors.surface_hover).border(colors.border_hover);
  } else if (!enabled()) {
    track.fill(colors.surface_disabled).border(colors.border_disabled);
  } else if (on_) {
    track.fill(colors.std_icon_strong).border(colors.std_icon_strong);
  } else {
    track.fill(colors.surface_base).border(colors.border_weak);
  }

  const float growth = state_ == ActionState::Pressed ? 4 : 0;
  // The on knob keeps 1 unit clear of the track's edge: it ends at 13 + 14 = 27 of 28, and still
  // does when pressed, at 9 + 18. The off knob fills the full height and grows to the right from
  // 0.
  El knob = on_ ? capsule(kit, {14 + growth, 14}).absolute(13 - growth, 1)
                : capsule(kit, {16 + growth, 16}).absolute(0, 0).border(colors.std_border);
  knob.key("thumb").fill(enabled() ? colors.std_icon_invert : colors.std_icon);
  return track.child(shadows(kit, std::move(knob), kit.elevation.knob));
}

}  // namespace weft_kit
