/*
 * Keeps one side pane's width within its limits and steps it between shown, hidden and peeking; a
 * peek can start only while the pane is hidden.
 */
#include "weft_kit/shell/pane.h"

#include <algorithm>
#include <cmath>

namespace weft_kit::shell {

PaneState::PaneState(float initial_width) : requested(initial_width), default_width(initial_width) {
  set_width(initial_width);
}

PaneState PaneState::range(float least, float most) const {
  PaneState limited = *this;
  limited.min = std::fmax(least, 1.0f);
  limited.max = std::fmax(most, limited.min);
  // Stands if `requested` is not finite, since `set_width` then changes nothing.
  limited.width = limited.min;
  limited.set_width(requested);
  return limited;
}

void PaneState::set_width(float points) {
  if (std::isfinite(points)) width = std::clamp(std::round(points), min, max);
}

void PaneState::drag_to(float points) {
  // With a minimum of 200, 99 hides the pane, while 100 shows it at 200.
  const bool collapses = points < min / 2;
  set_shown(!collapses);
  if (!collapses) set_width(points);
}

void PaneState::set_shown(bool show) {
  if (show == shown) return;
  // Must precede the change of `shown`, which `is_peeking` reads.
  peek = is_peeking() ? PeekState::Pinned : PeekState::Idle;
  shown = show;
}

void PaneState::begin_peek() {
  if (!shown) peek = PeekState::Open;
}

void PaneState::end_peek() {
  if (is_peeking()) peek = PeekState::Leaving;
}

bool is_sidebar_toggle(const weft::KeyEvent& event) {
  const weft::Modifiers& held = event.modifiers;
  if (held.alt) return false;
  if (event.key.is_command('b')) return held.shift && !held.ctrl;
  return event.key.is_command('s') && held.ctrl && !held.shift;
}

}  // namespace weft_kit::shell
