#pragma once

#include <span>

#include "weft/runtime/motion/applying.h"
#include "weft/runtime/motion/node_walk.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class FoldHolds;
class NodeClocks;
struct ApplyPass;
struct Node;

struct MotionApplierNeeds {
  text::TextSystem& text_system_;
  Lifecycle& lifecycle_;
  WindowEnv& env_;
  const Invalidation& invalidation_;
  CommitLedger& ledger_;
  HostOutbox& outbox_;
  NodeTree& tree_;
  LayerOrder& layer_order_;
  PaintRecords& records_;
  const KeyboardState& keyboard_;
  weft_motion::Scene& scene_;
  MotionState& motion_;
  NodeClocks& clocks_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  FoldHolds& folds_;
  Flights& flights_;
  LiveLatch& live_;
  const LiveValues& live_values_;
  FocusController& focus_;
  HoverTracker& hover_;
  Painter& painter_;
};

/// Carries each commit into the motion scene and makes its tree the committed one.
class MotionApplier : MotionApplierNeeds {
 public:
  explicit MotionApplier(MotionApplierNeeds needs) : MotionApplierNeeds(needs) {}

  /// Starts the motions that the change calls for, appends the nodes that leave, installs the tree,
  /// and brings the paint order, live subscriptions, focus and loops in line with it.
  void apply(const Applying& commit);

  // Between commits, the tree changes only here, as its leaving nodes go; the layers' order beside
  // it follows them, and the flights.

  /// Removes the leaving nodes that have left the scene, and what is kept for them.
  void remove_departed_nodes();
  /// After flights have landed.
  void reorder_layers();

 private:
  ApplyPass open(const Applying& commit);
  void request_content_height(const ApplyPass& pass);
  void forget_gone(const ApplyPass& pass, std::span<const NodeIndex> gone);
  void keep_motion_of_leaving_nodes(ApplyPass& pass) const;
  void install(ApplyPass& pass);
  /// Drops what is kept for a committed node that has left the scene.
  void forget(const Node& node);

  NodeWalkMemory memory_;
};

}  // namespace weft::runtime
