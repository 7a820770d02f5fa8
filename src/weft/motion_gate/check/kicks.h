#pragma once

#include <vector>

#include "weft/motion_gate/check/loops.h"
#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check::kicks {

/// Adds a "stop-start" for each element that travels in kicks rather than one glide.
void kicks(const Recording& recording, const loops::LoopSet& loop_tracks,
           std::vector<Finding>& findings);

}  // namespace weft::motion_gate::check::kicks
