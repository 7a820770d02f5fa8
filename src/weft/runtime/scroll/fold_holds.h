#pragma once

#include <optional>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft_motion {
struct GrowTrack;
}

namespace weft::runtime {

struct Keep;
struct ScrollState;

struct FoldHoldsNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  MotionState& motion_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
};

/// Keeps a viewport from jumping when the rows of a growth stack in it change height. A row that
/// shrinks under its held header folds away what has scrolled past; one that grows where the
/// viewport rides its end grows upwards.
///
/// Called by the motion apply while the committed tree is still the old one; `next` is the new one.
class FoldHolds : FoldHoldsNeeds {
 public:
  explicit FoldHolds(FoldHoldsNeeds needs) : FoldHoldsNeeds(needs) {}

  /// The height of the row beyond which nothing showed in the last paint; infinite if unknown.
  float hide_line(NodeId row) const;
  /// Retargets the row's track to `height`, and folds the row if that is called for.
  void retarget(const NodeTree& next, NodeIndex row, weft_motion::GrowTrack& track, float height);
  /// After all rows of a stack have been retargeted.
  void finish_stack(const NodeTree& next, NodeIndex stack);

 private:
  struct Lifted {
    NodeIndex row = 0;
    bool slides = false;
  };

  void fold(const NodeTree& next, NodeIndex row, weft_motion::GrowTrack& track, float jumped);
  void absorb_folds(ScrollState& state);
  void ride_from_end(const NodeTree& next, NodeIndex viewport, NodeIndex row, bool pinned);
  /// Where the node was in the last paint, if the records still fit the old tree.
  std::optional<NodeIndex> painted(NodeId id) const;

  // Of the stack at hand.
  std::vector<NodeId> folded_;
  float hidden_ = 0;
  float jumped_ = 0;
  std::vector<Lifted> lifted_;
};

}  // namespace weft::runtime
