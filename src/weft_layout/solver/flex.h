#pragma once

#include "weft_layout/solver/solver.h"

// CSS flexbox. Sizes here are those of the container's content box.
namespace weft_layout::flex {

/// `available` is `min_content` or `max_content`; `height` may be unknown.
float content_width(Solver& solver, SlotId slot, const CompactStyle& style, float available,
                    float height);

/// `wrap_at` is the height at which a wrapping column starts another.
float content_height(Solver& solver, SlotId slot, const CompactStyle& style, float width,
                     float wrap_at);

void arrange(Solver& solver, SlotId slot, const CompactStyle& style, const ContentBox& content);

}  // namespace weft_layout::flex
