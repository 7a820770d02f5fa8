#pragma once

#include "weft_layout/solver/solver.h"

// The part of CSS grid that views can state: columns of `1fr`, automatic rows, and items that
// either name a cell of the first row or take the next free one. Sizes here are those of the
// container's content box.
namespace weft_layout::grid {

/// `available` is `min_content` or `max_content`.
float content_width(Solver& solver, SlotId slot, const CompactStyle& style, float available);
float content_height(Solver& solver, SlotId slot, const CompactStyle& style, float width);
void arrange(Solver& solver, SlotId slot, const CompactStyle& style, const ContentBox& content);

}  // namespace weft_layout::grid
