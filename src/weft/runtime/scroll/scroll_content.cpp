#include "weft/runtime/scroll/scroll_content.h"

#include <algorithm>

#include "weft/runtime/motion/motion_state.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

std::optional<double> ScrollContent::stack_extent(NodeIndex index) const {
  const Stack* stack = tree[index].extras->growth ? lookup(motion.stacks, tree[index].id) : nullptr;
  if (!stack) return std::nullopt;
  double extent = static_cast<double>(stack->top_inset) + stack->bottom_inset;
  int rows = 0;
  for (NodeId row : stack->rows) {
    const auto* track = lookup(motion.grows, row);
    if (track) extent += track->current + (rows++ > 0 ? stack->gap : 0);
  }
  return extent;
}

std::optional<NodeIndex> ScrollContent::scroll_stack(NodeIndex viewport) const {
  for (NodeIndex child : tree.children(viewport)) {
    if (tree[child].extras->growth) return child;
  }
  return std::nullopt;
}

double ScrollContent::overflow_y(NodeIndex viewport) const {
  double reach = 0;
  for (NodeIndex child : tree.children(viewport)) {
    const Rect& box = tree[child].local;
    reach = std::max(reach, box.y + stack_extent(child).value_or(box.height));
  }
  return reach - tree[viewport].local.height;
}

double ScrollContent::overflow_x(NodeIndex viewport) const {
  float reach = 0;
  for (NodeIndex child : tree.children(viewport))
    reach = std::max(reach, tree[child].local.right());
  return reach - tree[viewport].local.width;
}

}  // namespace weft::runtime
