#pragma once

#include <span>

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/parts.h"

namespace weft_motion {
struct MotionEvent;
}

namespace weft::runtime {

class NodeClocks;
class TextFlights;

struct MotionStepNeeds {
  const WindowEnv& env_;
  Timeline& timeline_;
  const ActionQueue& actions_;
  CommitBudget& budget_;
  const NodeTree& tree_;
  PaintRecords& records_;
  weft_motion::Scene& scene_;
  MotionState& motion_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  LiveLatch& live_;
  MotionTracks& tracks_;
  Flights& flights_;
  HoverTracker& hover_;
  NodeClocks& clocks_;
  MotionApplier& applier_;
  Painter& painter_;
  HelpTips& help_;
  PaintReports& reports_;
  TextFlights& text_flights_;
};

/// Moves everything on to a frame's time and paints the result.
class MotionStep : MotionStepNeeds {
 public:
  struct Outcome {
    AnimSource sources;
    /// Also set for reasons that have no name, such as a report that waits for its handler.
    bool wants_frame = false;
  };

  explicit MotionStep(MotionStepNeeds needs) : MotionStepNeeds(needs) {}

  /// At the start of a frame step: makes up for the time in which the window `rested`, and lets
  /// the idle part of the interval pass.
  void catch_up(bool rested, double idle, double frame);
  /// At its end: lets the frame part pass, and paints.
  Outcome run(double frame);

 private:
  void advance_clock(double scaled_seconds);
  void name_traced_nodes();
  void drift_loops();
  void cut_invisible_exits();
  void land_group_fades(std::span<const weft_motion::MotionEvent> events);
  void end_landed_flights();
  bool count_down_jumps();
  bool age_text_reveals();
  bool paint_until_holds_rest();
  bool paint_once();
  void present_rows_out_of_sight();
  void sleep_until(double motion_start);

  /// The scaled idle part of this frame step.
  float idle_seconds_ = 0;
};

}  // namespace weft::runtime
