#pragma once

#include <cmath>
#include <cstdint>

#include "weft/core/geometry.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// Whether two points count as the same place for a click.
inline bool within_click_slop(Point a, Point b) {
  constexpr float kSlop = 4;
  return std::abs(a.x - b.x) <= kSlop && std::abs(a.y - b.y) <= kSlop;
}

/// Something that the pointer did to an element. The time is on the input clock.
struct Click {
  KeyPath path;
  double time = 0;
  Point point{};

  bool repeats(const Click& earlier, double interval) const {
    return path == earlier.path && time - earlier.time <= interval &&
           within_click_slop(point, earlier.point);
  }
};

/// Counts presses in quick succession on one spot of one element.
class PressClicks {
 public:
  /// Answers 1 for a first press, 2 for a double press and so on.
  std::uint32_t press(const Click& click, double interval) {
    count_ = click.repeats(last_, interval) ? count_ + 1 : 1;
    last_ = click;
    return count_;
  }

  void clear() { *this = {}; }
  const KeyPath& last_path() const { return last_.path; }

 private:
  Click last_;
  std::uint32_t count_ = 0;
};

}  // namespace weft::runtime
