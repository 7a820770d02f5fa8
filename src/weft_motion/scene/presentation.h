#pragma once

#include <cstdint>
#include <vector>

#include "weft_motion/scene/tree.h"

namespace weft_motion {

/// Turns the tree's state into presented records, visiting only what changed.
class Presenter {
 public:
  /// Presents the dirty nodes and their descendants, level by level, and appends their records.
  void present(SceneTree& tree, std::vector<Presented>& records);

 private:
  void rebuild_order(const SceneTree& tree);
  void schedule(Slot slot);

  std::vector<Slot> order_;           ///< breadth first, so that parents come before children
  std::vector<std::uint32_t> ranks_;  ///< by slot, the position in `order_`
  std::vector<std::uint64_t> due_;    ///< a bit per rank
  std::vector<bool> parent_changed_;  ///< by slot, during a pass
};

/// Rounds both corners to 1/64 of a device pixel, so that neighbours stay edge to edge.
Rect snap(Vec2 origin, Vec2 size, float pixel_scale);

}  // namespace weft_motion
