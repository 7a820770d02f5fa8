#pragma once

#include <span>
#include <vector>

#include "weft/display/clip.h"
#include "weft/display/instance.h"
#include "weft/render/batches.h"

namespace weft::render {

/// Fills `bounds` with, for each segment, the pixels that its records may draw on, so that a frame
/// drawn in parts leaves out the segments that lie clear of a part.
void bound_segments(std::span<const Segment> segments, std::span<const display::Instance> records,
                    std::vector<display::Bounds>& bounds);

}  // namespace weft::render
