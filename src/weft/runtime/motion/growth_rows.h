#pragma once

#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct ApplyPass;
struct MotionState;

/// Rebuilds the `Stack` of every growth element, and aims each row at its new height.
void apply_growth_rows(ApplyPass& pass);

/// Drops the element's stack, if it has one, with the tracks of its rows.
void drop_stack(MotionState& motion, NodeId id);

}  // namespace weft::runtime
