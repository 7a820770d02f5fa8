/*
 * Pairs title bar presses by time and distance to tell a double click from a drag, and holds the
 * gesture until it is taken.
 */
#include "weft/runtime/host/titlebar.h"

#include <cmath>

namespace weft::runtime {

void Titlebar::press_empty(double now, Point point, double interval) {
  // A press below the band stops at the first test and leaves the remembered press untouched.
  if (point.y < band_height && completes_double_click({now, point}, interval)) {
    gesture_ = Gesture::DoubleClick;
  }
}

void Titlebar::press_region(double now, Point point, double interval) {
  gesture_ = completes_double_click({now, point}, interval) ? Gesture::DoubleClick : Gesture::Drag;
}

bool Titlebar::completes_double_click(Press press, double interval) {
  constexpr float kSlop = 4;
  const bool completes = first_press_ && press.time - first_press_->time <= interval &&
                         std::abs(press.point.x - first_press_->point.x) <= kSlop &&
                         std::abs(press.point.y - first_press_->point.y) <= kSlop;
  // A completed pair is forgotten, so a third quick press starts a new one.
  first_press_ = completes ? std::nullopt : std::optional(press);
  return completes;
}

}  // namespace weft::runtime
