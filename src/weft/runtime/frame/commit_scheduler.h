#pragma once

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/state/commit_budget.h"

namespace weft::runtime {

struct Step;

struct CommitSchedulerNeeds {
  const Lifecycle& lifecycle_;
  const Application& app_;
  Invalidation& invalidation_;
  CommitLedger& ledger_;
  CommitBudget& budget_;
  const NodeTree& tree_;
  const ScrollModel& scroll_;
  ScrollHolds& holds_;
  Flights& flights_;
  Caret& caret_;
  const LayoutReads& reads_;
  Committer& committer_;
};

/// Decides when a frame step commits, and says why. How often it may is the budget's to say.
class CommitScheduler : CommitSchedulerNeeds {
 public:
  explicit CommitScheduler(CommitSchedulerNeeds needs) : CommitSchedulerNeeds(needs) {}

  /// At the start of each frame step.
  void begin_step();

  /// Brings the tree up to date, if it is not, for an action that is routed through it.
  void commit_for_routing(Step& step);
  /// The step's main commit, if anything calls for it.
  void commit_if_needed(Step& step);
  /// One more, without animation, if the view follows a caret that has moved since.
  void commit_for_caret(Step& step);

 private:
  void check_layout_reads();
  void check_image_ratios();
  CommitWhy main_reasons(const Step& step) const;
  void commit(Step& step, CommitWhy why, CommitBudget::Ticket ticket, bool quiet = false);
};

}  // namespace weft::runtime
