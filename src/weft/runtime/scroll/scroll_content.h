#pragma once

#include <optional>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// How far the content of viewports reaches at this moment, in points.
struct ScrollContent {
  const NodeTree& tree;
  const weft_motion::Scene& scene;
  const MotionState& motion;

  /// The height of a growth stack with its rows at their current heights.
  std::optional<double> stack_extent(NodeIndex index) const;
  /// The viewport's first child that is a growth stack.
  std::optional<NodeIndex> scroll_stack(NodeIndex viewport) const;
  /// Negative when the content is smaller than the viewport.
  double overflow_y(NodeIndex viewport) const;
  double overflow_x(NodeIndex viewport) const;
};

}  // namespace weft::runtime
