#pragma once

#include <vector>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct Step;

class Revealer;

struct ActionLoopNeeds {
  const Lifecycle& lifecycle_;
  const Invalidation& invalidation_;
  const CommitLedger& ledger_;
  CommitBudget& budget_;
  ActionQueue& actions_;
  HostOutbox& outbox_;
  ScrollModel& scroll_;
  ScrollHolds& holds_;
  SelectionModel& selection_;
  const PointerState& pointer_state_;
  Inspector& inspector_;
  Transactions& transactions_;
  PointerRouter& pointer_;
  ActionDispatcher& dispatcher_;
  Committer& committer_;
  CommitScheduler& scheduler_;
  Revealer& revealer_;
};

/// The stage of a frame step in which handlers run. What they queue waits for the next step.
class ActionLoop : ActionLoopNeeds {
 public:
  explicit ActionLoop(ActionLoopNeeds needs) : ActionLoopNeeds(needs) {}

  /// Runs the queue in order, then latches what the handlers asked for.
  void run(Step& step);

 private:
  void gather();
  std::vector<Queued> hold_file_drops(const Step& step);
  void prepare_routing(const Action& action, Step& step);
  void dispatch(const Action& action, Step& step);
  void latch(Step& step);
  void release_pointer_for_popup(Step& step);

  /// The entries being run; kept for its storage.
  std::vector<Queued> running_;
  bool held_file_drops_ = false;
};

}  // namespace weft::runtime
