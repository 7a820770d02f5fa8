#pragma once

#include <cstdint>

#include "weft/runtime/host/reasons.h"

namespace weft::runtime {

/// What the commits have done so far, and what the one that is running was told: their reasons
/// and count, and what the last view read. What is out of date lies in `Invalidation`, and how
/// often a frame step may commit in `CommitBudget`.
struct CommitLedger {
  /// The state is as the last commit saw it, so the next may skip the view. The commit takes it.
  bool quiet_commit = false;
  /// A commit of this frame step was a settling one.
  bool settled = false;
  /// The last view read the caret. Written by the commit.
  bool caret_reports = false;

  /// The reasons of the commit that is running.
  CommitWhy commit_why;
  /// The reasons of all commits since the tooling last cleared them.
  CommitWhy commit_reasons;
  /// Commits applied so far. Raised by the motion apply.
  std::uint64_t applies = 0;
  /// Handled inputs that needed no commit.
  std::uint64_t paint_only_changes = 0;
};

}  // namespace weft::runtime
