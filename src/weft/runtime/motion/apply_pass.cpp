#include "weft/runtime/motion/apply_pass.h"

#include "weft/runtime/motion/unseen.h"

namespace weft::runtime {

ListState* ApplyPass::list_of(const Node& node) const {
  // There are few lists, and comparing paths for equality is cheaper than ordering them.
  for (auto& [path, list] : scroll.lists) {
    if (path == node.path) return &list;
  }
  return nullptr;
}

bool ApplyPass::drew_nothing(NodeIndex previous_index) {
  if (!undrawn_nodes) undrawn_nodes = nodes_that_drew_nothing(previous, records);
  return !undrawn_nodes->empty() && (*undrawn_nodes)[previous_index];
}

bool ApplyPass::unseen(NodeIndex index) {
  if (!unseen_nodes) {
    unseen_nodes = unseen_before_and_after(previous, records, next, scroll.states, env.viewport());
  }
  return !unseen_nodes->empty() && (*unseen_nodes)[index];
}

}  // namespace weft::runtime
