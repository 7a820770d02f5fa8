/*
 * Builds the parts that floating menus share: a full-size press layer behind the menu, a scrolling
 * viewport for its content, and the anchoring that ties the panel to a trigger by key. The press
 * layer has to go into the overlays before the anchored panel, so that the panel lies over it.
 */
#include "weft_kit/controls/menu.h"

namespace weft_kit {
namespace {

std::pair<el::Side, el::Align> side_and_alignment(MenuPlacement placement) {
  using el::Align;
  using el::Side;
  switch (placement) {
    case MenuPlacement::AboveCenter: return {Side::Above, Align::Center};
    case MenuPlacement::AboveStart: return {Side::Above, Align::Start};
    case MenuPlacement::AboveEnd: return {Side::Above, Align::End};
    case MenuPlacement::BelowCenter: return {Side::Below, Align::Center};
    case MenuPlacement::BelowStart: return {Side::Below, Align::Start};
    case MenuPlacement::BelowEnd: return {Side::Below, Align::End};
    case MenuPlacement::Left: return {Side::Left, Align::Center};
    case MenuPlacement::Right: return {Side::Right, Align::Center};
  }
  // Reached only by a value outside the enumerators, which is undefined behaviour.
  std::unreachable();
}

}  // namespace

El dismissal(std::string key, el::TxHandler close) {
  El layer = el::row().key(std::move(key)).role("none").absolute(0, 0).w_full().h_full();
  return layer.on_press(std::move(close));
}

El fit_scroll(El content) {
  // Shrinking with a minimum height of 0 lets the viewport become lower than its content, without
  // which there would be nothing to scroll.
  El viewport = el::column(std::move(content)).key("scroll").w_full().shrink().min_h(0);
  return viewport.scroll_y().scroll_fade(16).reveal_margin(16);
}

El menu_anchor(const Kit& kit, El panel, std::string key, MenuPlacement placement, float gap) {
  const auto [side, align] = side_and_alignment(placement);
  panel.anchored(std::move(key), side, align, gap);
  if (side == el::Side::Above || side == el::Side::Below) panel.anchor_fit();
  panel.transition({.enter_spring = Spring::smooth(0.1f),
                    .exit_spring = Spring::smooth(0.25f),
                    .exit_pose = {.opacity = 0}});
  return panel.token_motion(kit.overlay_spring);
}

}  // namespace weft_kit
