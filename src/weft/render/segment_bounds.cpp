/*
 * Unites the footprints of each segment's records into one entry of `bounds`, in segment order,
 * with default bounds for a segment that draws nothing.
 */
#include "weft/render/segment_bounds.h"

#include "weft/display/footprint.h"

namespace weft::render {

void bound_segments(std::span<const Segment> segments, std::span<const display::Instance> records,
                    std::vector<display::Bounds>& bounds) {
  bounds.clear();
  for (const Segment& segment : segments) {
    display::Bounds around{};
    bool empty = true;
    for (uint32_t index = segment.range.begin; index < segment.range.end; ++index) {
      const display::Bounds drawn = display::footprint(records[index]);
      if (drawn.empty()) continue;
      // The first footprint replaces the default, which therefore cannot widen the result.
      around = empty ? drawn : around.united(drawn);
      empty = false;
    }
    bounds.push_back(around);
  }
}

}  // namespace weft::render
