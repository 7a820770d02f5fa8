#pragma once

#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Works out the `LayerOrder` of a tree into `order`, which comes empty.
///
/// A leaving node is painted within its parent. Where anything is sticky, each parent paints its
/// plain children, then the sticky ones, then the anchored and modal ones. Raised and flying
/// subtrees come after everything else.
void update_layer_paint_order(const NodeTree& tree, std::vector<NodeIndex>& order,
                              const ScrollHolds& holds, const MotionState& motion);

}  // namespace weft::runtime
