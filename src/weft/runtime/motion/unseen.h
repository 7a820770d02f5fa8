#pragma once

// A change that nobody can see need not animate. Both answers are by node index, and empty when
// the paint records are not those of the `painted` tree.

#include <vector>

#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

/// Whether nothing of a node or its subtree showed.
std::vector<bool> nodes_that_drew_nothing(const NodeTree& painted, const PaintRecords& records);

/// Whether a node of `next` was out of view in that paint, and stays well clear of it on the way to
/// its new place. Also empty when everything was in view.
std::vector<bool> unseen_before_and_after(const NodeTree& painted, const PaintRecords& records,
                                          const NodeTree& next, const NodeMap<ScrollState>& scrolls,
                                          Size window);

}  // namespace weft::runtime
