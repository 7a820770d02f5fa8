#pragma once

#include <vector>

#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// What is out of date, and so what the next commit must redo. `CommitLedger` keeps the count.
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

  /// Something that the last view read of the layout has moved.
  bool read_moved = false;

  void fonts_changed() { dirty = relayout = caches_stale = true; }

  /// The tree matches the state again.
  void committed() {
    dirty = view_outdated;
    view_outdated = relayout = resize_mark = settle = false;
    changed_images.clear();
  }
};

}  // namespace weft::runtime
