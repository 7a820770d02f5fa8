#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/motion_gate/check/loops.h"
#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check::regions {

/// Bits of a frame's guard mask: why a cell's change is accounted for.
namespace guard_bit {
inline constexpr std::uint8_t busy = 0x01, flash_intent = 0x02, snap_intent = 0x04,
                              twice_intent = 0x08, changed = 0x10;
}

/// Snaps, flashes and changes-twice of the composited window that no element accounts for.
std::vector<Finding> regions(const Recording& recording, const loops::LoopSet& loop_tracks,
                             const std::vector<Finding>& so_far);
/// One byte per cell for frame `j`.
std::vector<std::uint8_t> guard(const Recording& recording, std::size_t cols, std::size_t rows,
                                const loops::LoopSet& loop_tracks, Frame j);
/// The painted track on top at the rectangle's centre.
std::optional<std::size_t> top(const std::vector<Track>& tracks, Frame frame, const Rect& rect);
/// The track's paint at `frame` differs from the one before.
bool painted_differs(const Track& track, Frame frame);

}  // namespace weft::motion_gate::check::regions
