#pragma once

#include <optional>
#include <vector>

#include "weft/runtime/parts.h"

namespace weft::runtime {

struct NodeClocksNeeds {
  const Timeline& timeline_;
  weft_motion::Scene& scene_;
  MotionState& motion_;
};

/// Runs subtrees at rates of their own, and keeps the loops that tick on those clocks in step.
class NodeClocks : NodeClocksNeeds {
 public:
  explicit NodeClocks(NodeClocksNeeds needs) : NodeClocksNeeds(needs) {}

  /// Before a commit starts any motion: gives each node of a new tree its rate.
  void set_rates(const NodeTree& tree);
  /// Once that tree has its leaving nodes, which run at their parents' rates.
  void set_leaving_rates(const NodeTree& tree);

  /// Starts, retimes and fades out loops as the nodes ask. With `skips_runs`, one-off runs are over
  /// at once.
  void update_loops(const NodeTree& tree, bool skips_runs);
  /// Moves repeating loops on by what the motion clock lost to the wall clock while frames stalled.
  void catch_loops_up();

 private:
  struct Reading {
    double wall;
    double motion;
  };

  void set_rates_from(const NodeTree& tree, std::size_t first);

  /// By node index; empty while every node runs at the plain rate and did so before.
  std::vector<float> rates_;
  std::optional<Reading> last_reading_;
  double drift_ = 0;
};

}  // namespace weft::runtime
