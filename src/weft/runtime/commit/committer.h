#pragma once

#include <optional>

#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/recommit.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct CommitterNeeds {
  const Application& app_;
  Invalidation& invalidation_;
  NodeTree& tree_;
  MotionApplier& applier_;
};

/// Runs the view, lays its elements out, and hands the result to the motion apply.
class Committer : public Recommit, CommitterNeeds {
 public:
  explicit Committer(CommitterNeeds needs) : CommitterNeeds(needs) {}

  /// Afterwards the tree matches the state, and every node index is stale.
  void commit(el::Tx& tx);
  void recommit() override;
  /// The root's height in a measurement that is thrown away.
  std::optional<float> measure_root_height();
};

}  // namespace weft::runtime
