/*
 * Splits the host's intervals into steps for FrameStep and polls the application while no frame is
 * drawn. The parts it needs come as a struct of references that the class inherits privately, so
 * they are borrowed and must outlive it.
 */
#pragma once

#include <optional>

#include "weft/el/handler.h"
#include "weft/runtime/frame/resting_wake.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct FrameDriverNeeds {
  const Lifecycle& lifecycle_;
  const Application& app_;
  Timeline& timeline_;
  // Read-only here; the driver dirties the view through `marks_`.
  const Invalidation& invalidation_;
  InvalidationMarks& marks_;
  CommitLedger& ledger_;
  ActionQueue& actions_;
  const HostOutbox& outbox_;
  const PaintRecords& records_;
  const LiveLatch& live_;
  const HelpState& help_;
  const HoverTracker& hover_;
  Transactions& transactions_;
  FrameStep& step_;
};

/// Turns the host's intervals into frame steps, and runs the application between frames.
/// `Runtime` describes the entry points.
class FrameDriver : FrameDriverNeeds {
 public:
  explicit FrameDriver(FrameDriverNeeds needs) : FrameDriverNeeds(needs) {}

  void frame_split(double idle, double frame);
  bool stale() const;
  bool update_if(const el::Handler<bool(el::Tx&)>& change);

  RestingWake resting_wake();
  void resting_wake_frame(bool latch);
  void cancel_timer_frame();
  bool poll_hidden();

 private:
  // Empty on a real clock, without a wake, or if the cut would not fall before `end`.
  std::optional<double> next_cut(double end) const;
  bool has_work_for_a_frame() const;
  bool poll_alone();
  void schedule_pending_wakes(double base);
};

}  // namespace weft::runtime
