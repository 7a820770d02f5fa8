#pragma once

#include <cstdint>

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/lifecycle.h"

namespace weft::runtime {

class ActionDispatcher;
class CommitScheduler;
class Committer;
class FrameDriver;
class Keyboard;
class MotionApplier;

/// What the commits have done so far, and what the one that is running was told: their reasons
/// and count, and what the last view read. What is out of date lies in `Invalidation`, and how
/// often a frame step may commit in `CommitBudget`.
///
/// Each of its values has one writer, whose key its mutators take: the frame driver, which starts
/// each frame's reasons afresh; the scheduler, which decides each commit of a step; the commit; the
/// motion apply, which counts the commits applied; and the input that needed no commit.
class CommitLedger {
 public:
  /// Leave to write what the input handled without a commit, outside a step or within one.
  using InputKey = SharedKey<struct InputLeave, Keyboard, ActionDispatcher>;

  /// The state is as the last commit saw it, so the next may skip the view.
  bool quiet_commit() const { return quiet_commit_; }
  /// A commit of this frame step was a settling one.
  bool settled() const { return settled_; }
  /// The last view read the caret.
  bool caret_reports() const { return caret_reports_; }
  /// The reasons of the commit that the scheduler is running.
  const CommitWhy& commit_why() const { return commit_why_; }
  /// The reasons of all commits since the host's last frame began, for the tooling that samples
  /// them after each frame.
  const CommitWhy& commit_reasons() const { return commit_reasons_; }
  /// Commits applied so far.
  std::uint64_t applies() const { return applies_; }
  /// Handled inputs that needed no commit.
  std::uint64_t paint_only_changes() const { return paint_only_changes_; }

  // The frame driver's, as a frame begins.

  void begin_frame(Passkey<FrameDriver> key) {
    key.lifecycle().require_outside_commit("a frame begins outside a commit");
    commit_reasons_ = {};
  }

  // The scheduler's, between commits.

  void begin_step(Passkey<CommitScheduler> key) {
    key.lifecycle().require_outside_commit("a step's ledger opens outside a commit");
    settled_ = false;
  }
  /// Before the scheduler's commit, with its reasons and whether it may skip the view.
  void scheduling(CommitWhy why, bool settles, bool quiet, Passkey<CommitScheduler> key) {
    key.lifecycle().require_outside_commit("a commit is scheduled outside a commit");
    settled_ |= settles;
    commit_reasons_ |= why;
    commit_why_ = why;
    quiet_commit_ = quiet;
  }
  void scheduled(Passkey<CommitScheduler> key) {
    key.lifecycle().require_outside_commit("a scheduled commit ends outside a commit");
    commit_why_ = {};
    quiet_commit_ = false;
  }

  // The commit's.

  void set_caret_reports(bool reports, Passkey<Committer> key) {
    key.lifecycle().require_committing(CommitStage::Applying,
                                       "what a view read is kept when it is applied");
    caret_reports_ = reports;
  }

  // The motion apply's. Answers whether this is the first.
  bool count_apply(bool instant, Passkey<MotionApplier> key) {
    key.lifecycle().require_committing(CommitStage::Applying, "a commit is counted as applied");
    const bool first = applies_++ == 0;
    commit_reasons_.add(CommitReason::Instant, instant && !first);
    return first;
  }

  // The input's.

  void count_paint_only(InputKey key) {
    key.lifecycle().require_outside_commit("input is handled outside a commit");
    ++paint_only_changes_;
  }

 private:
  bool quiet_commit_ = false;
  bool settled_ = false;
  bool caret_reports_ = false;
  CommitWhy commit_why_;
  CommitWhy commit_reasons_;
  std::uint64_t applies_ = 0;
  std::uint64_t paint_only_changes_ = 0;
};

}  // namespace weft::runtime
