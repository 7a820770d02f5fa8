/*
 * Serves later copies of inputs by node id, falling back on the node's own input for any other
 * tree.
 */
#include "weft/runtime/state/input_copies.h"

#include <utility>

#include "base/fatal.h"
#include "weft/runtime/tree/node.h"

namespace weft::runtime {

const Cold<el::InputSpec>& InputCopies::input_of(const NodeTree& tree, const Node& node) const {
  if (&tree != tree_ || inputs_.empty()) return node.input;
  const Cold<el::InputSpec>* kept = lookup(inputs_, node.id);
  return kept ? *kept : node.input;
}

void InputCopies::keep(const NodeTree& tree, NodeId id, Cold<el::InputSpec> input) {
  // Ids are looked up within one tree, so another tree is accepted only after `clear`, which
  // leaves `tree_` set but the map empty.
  base::require(inputs_.empty() || &tree == tree_, "input copies stand in for one tree");
  tree_ = &tree;
  inputs_.insert_or_assign(id, std::move(input));
}

void InputCopies::clear() {
  inputs_.clear();
}

}  // namespace weft::runtime
