#pragma once

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct PointerRouterNeeds {
  const NodeTree& tree_;
  PointerState& pointer_;
  ActionQueue& actions_;
};

/// The host's entry points for the pointer. Points are window points; the actions that they queue
/// run in the next frame step.
class PointerRouter : PointerRouterNeeds {
 public:
  explicit PointerRouter(PointerRouterNeeds needs) : PointerRouterNeeds(needs) {}

  void pointer_move(Point point);
  void pointer_down(Point point);
  void pointer_up(Point point);
  void pointer_leave();

  /// Abandons whatever the pointer was doing.
  void cancel_pointer();
  /// Answers whether there was a drag.
  bool cancel_drag();
};

}  // namespace weft::runtime
