/*
 * Finds elements by a linear scan over the first `live_count()` nodes, so the lowest matching
 * index wins and nodes without a key are skipped.
 */
#include "weft/runtime/state/tree_keys.h"

#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

std::optional<NodeIndex> TreeKeys::first_with_key(const KeyTest& test) const {
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    const auto key = tree_[index].key();
    if (key && test(*key)) return index;
  }
  return std::nullopt;
}

NodeIndex TreeKeys::element_count() const {
  return tree_.size();
}

}  // namespace weft::runtime
