#pragma once

#include <cstdint>

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct Step;

struct FrameStepNeeds {
  const Application& app_;
  weft::text::TextSystem& text_;
  Lifecycle& lifecycle_;
  Timeline& timeline_;
  ClockFollowers& followers_;
  InvalidationMarks& invalidation_;
  CommitLedger& ledger_;
  CommitBudget& budget_;
  const ActionQueue& actions_;
  ActionSink& action_sink_;
  HostOutbox& outbox_;
  EventSink& log_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  MotionState& motion_;
  ScrollModel& scroll_;
  LiveLatch& live_;
  SelectionModel& selection_;
  HoverTracker& hover_;
  Transactions& transactions_;
  CommitScheduler& scheduler_;
  ActionLoop& action_loop_;
  ScrollRequests& scroll_requests_;
  MotionStep& motion_step_;
  StageHost& stage_;
};

/// Takes the runtime from one painted frame to the next: time, poll, actions, commit, scrolling,
/// motion and paint.
class FrameStep : FrameStepNeeds {
 public:
  explicit FrameStep(FrameStepNeeds needs) : FrameStepNeeds(needs) {}

  /// `idle` seconds pass before the step's input takes effect, `frame` seconds after it. A virtual
  /// clock lands on `end` exactly, so that rounding cannot leave it just short of a timer.
  void run(double idle, double frame, double end);

  /// Whether the last step asked for another.
  bool animating() const { return animating_; }
  AnimSource anim_sources() const { return anim_sources_; }

 private:
  Step begin();
  void advance_time(Step& step, double idle, double frame, double end);
  void poll(Step& step);
  void settle_selection(Step& step);
  void move_and_paint(Step& step, double frame);
  bool lists_still_filling();

  bool animating_ = false;
  AnimSource anim_sources_;
  /// The text system's layout count when the last step was built, for interaction timing.
  std::uint32_t layouts_before_ = 0;
};

}  // namespace weft::runtime
