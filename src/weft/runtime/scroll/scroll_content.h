#pragma once

#include <optional>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Stack;

/// Measures what viewports hold, in points. Children that are leaving do not count.
struct ScrollContent {
  const NodeTree& tree;
  const weft_motion::Scene& scene;
  const MotionState& motion;

  /// Null unless the node is a growth stack.
  const Stack* stack_of(NodeIndex index) const;
  /// The height of a growth stack with its rows as tall as they are right now.
  std::optional<double> stack_extent(NodeIndex index) const;
  /// How much of a growth stack's laid-out height lies unused below its last row.
  float stack_excess(NodeIndex index) const;

  /// The viewport's first child that is a growth stack.
  std::optional<NodeIndex> scroll_stack(NodeIndex viewport) const;
  /// That stack, or else the child that reaches furthest down.
  std::optional<NodeIndex> scroll_content(NodeIndex viewport) const;
  /// Whether the rows of that stack are growing.
  bool content_grows(NodeIndex viewport) const;

  // How far the content reaches beyond the viewport; negative when it falls short.
  double overflow_x(NodeIndex viewport) const;
  double overflow_y(NodeIndex viewport) const;
  /// As `overflow_y`, once every row has its laid-out height.
  double settled_overflow(NodeIndex viewport) const;

  /// How much further the content is presented from its laid-out place than the viewport's bottom.
  std::optional<double> stuck_lag(NodeIndex viewport, NodeIndex content,
                                  float presented_bottom) const;

 private:
  double reach(NodeIndex viewport, NodeIndex child) const;
};

}  // namespace weft::runtime
