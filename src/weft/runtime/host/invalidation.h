#pragma once

#include <cstdint>
#include <vector>

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// What is out of date, and what the frame step tells the commit about it.
struct Invalidation {
  /// The view must run again.
  bool dirty = true;
  /// The running commit changed the state after its view had run, so another must follow.
  bool view_outdated = false;
  /// The layout must be solved again.
  bool relayout = false;
  /// That relayout comes from a resize which the host made itself.
  bool resize_mark = false;
  /// The next commit applies without animation, as when the window is first shown.
  bool settle = false;
  /// Nothing that was built or measured before may be reused. The commit takes it.
  bool caches_stale = false;
  /// Live values must be read again even though none has woken the window.
  bool relatch_live = false;
  /// Image nodes whose aspect ratio changed since the last commit.
  std::vector<NodeId> changed_images;

  /// The state is as the last commit saw it, so the next may skip the view. The commit takes it.
  bool quiet_commit = false;
  /// Something that the last view read of the layout has moved.
  bool read_moved = false;
  /// Commits in a row that only moved reads or layout reports caused.
  std::uint32_t read_commits = 0;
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

  /// A view that keeps moving what it reads is no longer followed.
  bool reads_exhausted() const { return read_commits > 3; }

  void fonts_changed() { dirty = relayout = caches_stale = true; }

  void note_paint_only_change() {
    ++paint_only_changes;
    relatch_live = true;
  }

  /// The tree matches the state again.
  void committed() {
    dirty = view_outdated;
    view_outdated = relayout = resize_mark = settle = false;
    changed_images.clear();
  }
};

}  // namespace weft::runtime
