/*
 * Turns wheel steps and flings at a window point into a new offset or velocity for the viewport
 * found there. Each entry point reports a user scroll and dismisses the help, even when nothing at
 * the point can scroll. Vertical input also drops the scroll holds, which sideways input leaves
 * alone. A press inside the viewport is looked at last, once it is known whether the input has an
 * effect.
 */
#include "weft/runtime/pointer/pointer_scroll.h"

#include <cmath>

#include <fmt/format.h>

#include "weft/runtime/host/event_log.h"
#include "weft/runtime/pointer/hit_test.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/state/pointer_state.h"

namespace weft::runtime {

void PointerScroll::wheel(Point point, float delta_y) {
  const auto viewport = take_vertical_viewport(point);
  if (!viewport) return;
  ScrollState& state = *scroll_.state_of(*viewport);
  const double before = state.y.offset;
  state.jump_y(before - delta_y, tree_[*viewport].sticks_to_bottom());
  if (log_.on()) log_.input({fmt::format("wheel {:.1f}", delta_y)});
  // An offset of 100 and a delta of 30 ask for 70. A step that leaves the offset unchanged leaves
  // the press alone too.
  if (state.y.offset != before) spoil_press_inside(*viewport);
}

void PointerScroll::wheel_x(Point point, float delta_x, NodeId locked) {
  note_user_scroll();
  auto viewport = tree_.index_of(locked);
  // The lock gives way once its node is gone, no longer scrolls sideways or takes no input; then
  // the point decides.
  if (!viewport || !tree_[*viewport].scrolls_x() || !tree_.interactive(*viewport)) {
    viewport = hits_.viewport_at(point, HitTest::Axis::Horizontal);
  }
  ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
  if (!state) return;
  const double before = state->x.offset;
  state->jump_x(before - delta_x);
  if (log_.on()) log_.input({fmt::format("wheel-x {:.1f}", delta_x)});
  if (state->x.offset != before) spoil_press_inside(*viewport);
}

void PointerScroll::fling(Point point, float velocity_y) {
  const auto viewport = take_vertical_viewport(point);
  if (!viewport) return;
  ScrollState& state = *scroll_.state_of(*viewport);
  state.y.stop();
  state.y.velocity = -velocity_y;
  state.pinned = false;
  if (log_.on()) log_.input({fmt::format("fling {:.0f}", velocity_y)});
  // The offset has not moved yet, so the speed is tested instead.
  if (velocity_y != 0) spoil_press_inside(*viewport);
}

void PointerScroll::fling_xy(Point point, Vec2 velocity) {
  // A tie counts as vertical: (300, 300) flings down the y axis, while (300, -200) tries sideways
  // first.
  const auto viewport = std::abs(velocity.x) > std::abs(velocity.y)
                            ? hits_.viewport_at(point, HitTest::Axis::Horizontal)
                            : std::nullopt;
  // Returns before note_user_scroll because fling makes that call itself.
  if (!viewport) return fling(point, velocity.y);
  note_user_scroll();
  ScrollState& state = *scroll_.state_of(*viewport);
  state.x.stop();
  state.x.velocity = -velocity.x;
  if (log_.on()) log_.input({fmt::format("fling-x {:.0f}", velocity.x)});
  spoil_press_inside(*viewport);
}

void PointerScroll::note_user_scroll() {
  hover_.note_user_scroll();
  help_.dismiss();
}

std::optional<NodeIndex> PointerScroll::take_vertical_viewport(Point point) {
  note_user_scroll();
  holds_.drop_all();
  return hits_.viewport_at(point, HitTest::Axis::Vertical);
}

/// A row that scrolls away under the button is not clicked; one that is being dragged goes on.
void PointerScroll::spoil_press_inside(NodeIndex viewport) {
  const auto pressed = tree_.find(pointer_.press_key);
  // A viewport stays put while its content moves, so a press on the viewport itself is left alone.
  if (!pressed || *pressed == viewport || !tree_.contains(viewport, *pressed) ||
      tree_[*pressed].handlers->on_drag) {
    return;
  }
  pointer_.scrolled_during_press = true;
  pointer_.still_over = false;
}

}  // namespace weft::runtime
