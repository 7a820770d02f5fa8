#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "weft/motion_gate/check/loops.h"
#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check::painted {

using Candidate = std::pair<std::size_t, Finding>;

/// The snaps, flashes and changes-twice of every element's paint, then the z-order swaps.
std::vector<Candidate> painted(const Recording& recording, const loops::LoopSet& loop_tracks);
/// The element declared the motion that `rule` is about, at the frame or the one before.
bool marked(const Track& track, Frame frame, std::string_view rule);
/// Removes the findings whose element declared their motion.
void intended(const Recording& recording, std::vector<Finding>& findings);

}  // namespace weft::motion_gate::check::painted
