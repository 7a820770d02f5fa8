#pragma once

#include "weft/runtime/input/action.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct WheelRouterNeeds {
  const NodeTree& tree_;
  ScrollModel& scroll_;
  ActionQueue& actions_;
};

/// Wheel and trackpad gestures: for the innermost element that takes them, or else for scrolling.
class WheelRouter : WheelRouterNeeds {
 public:
  explicit WheelRouter(WheelRouterNeeds needs) : WheelRouterNeeds(needs) {}

  // Each answers whether an element took the event.
  bool run(const action::Wheel& wheel, el::Tx& tx);
  bool run(const action::Gesture& gesture, el::Tx& tx);

  /// Ends the gesture under way.
  void wheel_lost();
};

}  // namespace weft::runtime
