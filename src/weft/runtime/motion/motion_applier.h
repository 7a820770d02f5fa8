#pragma once

#include <span>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft_layout {
class LayoutStore;
}

namespace weft::runtime {

struct Node;

/// Nodes that a commit copied from the committed tree instead of flattening them again.
struct ReusedSpan {
  NodeIndex start = 0;
  NodeIndex previous_start = 0;
  NodeIndex length = 0;
  /// Nothing in it differs from the committed nodes but, possibly, its place.
  bool may_skip = false;
};

/// One commit's result.
struct Applying {
  /// Laid out and indexed. It becomes the committed tree, and is left with the old one's storage.
  NodeTree& next;
  const weft_layout::LayoutStore& layout;
  const el::Tx& tx;
  std::span<const ReusedSpan> reused{};
  /// The virtual rows that went only because they left their list's window.
  std::span<const KeyPath> unmounted_rows{};
  /// What the view asked for.
  float speed = 1;
  bool reduced_motion = false;
};

struct MotionApplierNeeds {
  Invalidation& invalidation_;
  NodeTree& tree_;
  weft_motion::Scene& scene_;
  MotionState& motion_;
  ScrollModel& scroll_;
  const ScrollHolds& holds_;
  LiveLatch& live_;
  FocusController& focus_;
};

/// Carries each commit into the motion scene and makes its tree the committed one.
class MotionApplier : MotionApplierNeeds {
 public:
  explicit MotionApplier(MotionApplierNeeds needs) : MotionApplierNeeds(needs) {}

  /// Starts the motions that the change calls for, appends the nodes that leave, installs the tree,
  /// and brings the paint order, live subscriptions, focus and loops in line with it.
  void apply(const Applying& commit);

  /// At the start of a frame step: shifts the loops that fell behind while the window rested.
  void catch_loops_up();
  /// By node index: whether nothing of the node or its subtree showed in the last paint.
  std::vector<bool> drew_nothing() const;
  /// Drops what is kept for a node that has left the scene.
  void forget(NodeId id);
};

}  // namespace weft::runtime
