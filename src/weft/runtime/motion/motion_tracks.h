#pragma once

#include "weft/runtime/parts.h"

namespace weft::runtime {

struct MotionTracksNeeds {
  const NodeTree& tree_;
  MotionState& motion_;
  ScrollModel& scroll_;
};

/// Steps the motions that live outside the scene. Each step takes scaled seconds and answers
/// whether anything still moves.
class MotionTracks : MotionTracksNeeds {
 public:
  explicit MotionTracks(MotionTracksNeeds needs) : MotionTracksNeeds(needs) {}

  bool step_growth(float seconds);
  /// With 0, only brings each viewport's range and offset in line with the layout.
  bool step_scroll(float seconds);
};

}  // namespace weft::runtime
