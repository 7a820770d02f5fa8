#pragma once

#include <vector>

#include "weft/el/tx.h"
#include "weft/runtime/host/reasons.h"

namespace weft::runtime {

/// What the stages of one frame step hand on to each other.
struct Step {
  /// Every transaction of the step merges into it, and the step's commits read it.
  el::Tx tx;
  /// Why the state differs from what the last commit saw; empty when it does not.
  CommitWhy changed{};
  /// The handler of a layout report changed the state.
  bool layout_changed = false;
  bool hover_ran = false;
  bool live_woke = false;
  /// Opened last, when the frame is ready.
  std::vector<open_url::Link> links{};
};

}  // namespace weft::runtime
