#pragma once

#include <span>

#include "weft/runtime/tree/node_index.h"
#include "weft_motion/growth.h"

namespace weft::runtime {

/// How far the rows of a stack jumped past each other in one commit. Rows that only came or went
/// move nobody: their heights animate.
class Reorder {
 public:
  void measure(std::span<const NodeId> before, std::span<const NodeId> after,
               const NodeMap<weft_motion::GrowTrack>& tracks, float gap);
  void clear() { jumps_.clear(); }

  /// The row's old top minus its new one, in points.
  float jump(NodeId row) const {
    const float* distance = lookup(jumps_, row);
    return distance ? *distance : 0;
  }

 private:
  NodeMap<float> jumps_;
};

}  // namespace weft::runtime
