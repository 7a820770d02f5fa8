#pragma once

#include <gtest/gtest.h>

#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/introspect.h"
#include "weft_kit/root.h"
#include "weft_kit/theme/ferrowmark.h"

namespace weft_kit {

using weft::Key;
using weft::runtime::test::Harness;
using weft::runtime::test::kCmd;
using weft::runtime::test::kShift;
using weft::runtime::test::Window;

inline const Kit& kit() {
  return ferrowmark::kit(false);
}

/// Presses the primary button at `point`, as a host hands the press to the runtime's edge.
inline void press(Window& window, weft::Point point) {
  window.runtime.handle(weft::runtime::host_event::PrimaryPressed{point});
}

/// Presses an element and moves sideways, without letting go. Answers where the pointer is.
inline weft::Point drag_by(Window& window, std::string_view name, float distance) {
  const weft::Point start = window.box(name).center();
  window.move_to(start);
  press(window, start);
  window.frame();
  window.move_to(start + weft::Vec2{distance, 0});
  return start + weft::Vec2{distance, 0};
}

/// Turns the wheel over `point` by `delta`, as a host hands the turn to the runtime's edge.
inline void wheel(Window& window, weft::Point point, weft::Vec2 delta) {
  window.runtime.handle(weft::runtime::host_event::Wheel{{.delta = delta, .point = point}});
}

inline void release(Window& window, weft::Point point) {
  window.runtime.handle(
      weft::runtime::host_event::ButtonReleased{{weft::el::Button::Primary}, point});
  window.settle();
}

inline void double_click(Window& window, std::string_view name) {
  window.run_for(1);
  window.click(name);
  window.click(name);
}

}  // namespace weft_kit
