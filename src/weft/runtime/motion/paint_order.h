#pragma once

#include "weft/runtime/parts.h"

namespace weft::runtime {

/// Works out `NodeTree::paint_order`, which is also the order of hit testing.
///
/// A leaving node is painted within its parent. Where anything is sticky, each parent paints its
/// plain children, then the sticky ones, then the anchored and modal ones. Raised and flying
/// subtrees come after everything else.
void update_layer_paint_order(NodeTree& tree, const ScrollHolds& holds, const MotionState& motion);

}  // namespace weft::runtime
