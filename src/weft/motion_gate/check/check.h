#pragma once

#include <vector>

#include "weft/motion_gate/check/recording.h"

namespace weft::motion_gate::check {

/// Runs every rule over the recording; findings by frame, then by rule name.
std::vector<Finding> check(const Recording& recording);

namespace commits {
/// The frames of [first, last] in which the view ran.
std::vector<Frame> frames_running_the_view(const Recording& recording, Frame first, Frame last);
}  // namespace commits

}  // namespace weft::motion_gate::check
