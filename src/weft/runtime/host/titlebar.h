#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "weft/core/geometry.h"

namespace weft::runtime {

/// Turns presses on the title bar into something for the host to do with the window.
class Titlebar {
 public:
  enum class Gesture : std::uint8_t { None, Drag, DoubleClick };

  /// A press on nothing: only a double click inside the band counts.
  void press_empty(double now, Point point, double interval);
  /// A press on an element that the view marked as title bar.
  void press_region(double now, Point point, double interval);
  /// The runtime hands it to the host with its answer to each primary press.
  Gesture take_gesture() { return std::exchange(gesture_, Gesture::None); }

  /// The height of the native title bar over the content, in points.
  float band_height = 0;

 private:
  struct Press {
    double time;
    Point point;
  };

  bool completes_double_click(Press press, double interval);

  std::optional<Press> first_press_;
  Gesture gesture_ = Gesture::None;
};

}  // namespace weft::runtime
