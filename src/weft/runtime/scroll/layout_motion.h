#pragma once

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct LayoutMotionNeeds {
  const NodeTree& tree_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  const ScrollModel& scroll_;
};

/// Whether elements are changing their places by themselves, as opposed to being scrolled by hand.
class LayoutMotion : LayoutMotionNeeds {
 public:
  explicit LayoutMotion(LayoutMotionNeeds needs) : LayoutMotionNeeds(needs) {}

  bool any() const;
  /// Whether the node moves, or something around it does.
  bool carries(NodeIndex index) const;
  /// Whether the layout of a live node or of anything inside it has yet to settle.
  bool settling_within(NodeIndex index) const;
};

}  // namespace weft::runtime
