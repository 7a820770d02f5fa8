#pragma once

#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/scroll_stepper.h"
#include "weft/runtime/tree/node_index.h"

namespace weft_motion {
struct GrowTrack;
}

namespace weft::runtime {

struct Stack;

struct MotionTracksNeeds {
  const NodeTree& tree_;
  const PaintRecords& records_;
  const weft_motion::Scene& scene_;
  MotionState& motion_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
};

/// Steps the motions that live outside the scene. Each step takes scaled seconds and answers
/// whether anything still moves.
class MotionTracks final : public ScrollStepper, MotionTracksNeeds {
 public:
  explicit MotionTracks(MotionTracksNeeds needs) : MotionTracksNeeds(needs) {}

  /// In fixed steps, so that the heights do not depend on the frame rate; at most a second's worth.
  bool step_growth(float seconds);
  /// With 0, only brings each viewport's range and offset in line with the layout.
  bool step_scroll(float seconds) override;

 private:
  void step_stack(Stack& stack, NodeIndex index, int steps);
  void step_row(Stack& stack, NodeIndex index, std::size_t position, weft_motion::GrowTrack& track,
                int steps);
  void drop_collapsed_rows(Stack& stack);
  void scroll_by_lift(NodeIndex stack, NodeId row, float lift);

  bool step_vertical(NodeIndex viewport, float seconds, float slack_seconds);

  /// Less than one step.
  float leftover_ = 0;
};

}  // namespace weft::runtime
