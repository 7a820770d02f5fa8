#pragma once

#include "weft_layout/solver/solver.h"

namespace weft_layout {

/// Sizes and places an absolute child of a parent of `parent_size`, whose content box is `content`.
void place_absolute(Solver& solver, const Box& box, const CompactStyle& parent, Pair parent_size,
                    const ContentBox& content);

}  // namespace weft_layout
