#pragma once

#include <cstdint>
#include <source_location>
#include <vector>

#include "base/fatal.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/reasons.h"
#include "weft/runtime/lifecycle.h"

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
  StepPhase phase = StepPhase::Begun;
  /// The window's, which each phase moves on too; absent for a step made apart from a window.
  Lifecycle* lifecycle = nullptr;

  /// Called by each stage as it starts: its phase must come after the current one.
  void enter(StepPhase next, std::source_location where = std::source_location::current()) {
    base::require(next > phase, "a frame step's phases run once each and in order", where);
    phase = next;
    if (lifecycle) lifecycle->enter(next, where);
  }
  /// For a stage that belongs to one phase.
  void require_in(StepPhase expected,
                  std::source_location where = std::source_location::current()) const {
    base::require(phase == expected, "a frame step's stage runs outside its phase", where);
  }
};

}  // namespace weft::runtime
