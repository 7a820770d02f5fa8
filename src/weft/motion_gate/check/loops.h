#pragma once

#include <cstddef>
#include <unordered_set>
#include <vector>

#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check::loops {

using LoopSet = std::unordered_set<std::size_t>;

/// The tracks that move without end, and all that they hold.
LoopSet loops(const Recording& recording);
/// The track's loop phase wraps, or is still running at the end of the run.
bool periodic_phase(const Track& track, std::size_t frames);
/// Adds a "loop-jump" for each loop whose phase skipped.
void jumps(const Recording& recording, std::vector<Finding>& findings);

}  // namespace weft::motion_gate::check::loops
