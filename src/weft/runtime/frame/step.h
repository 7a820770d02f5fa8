#pragma once

#include <cstdint>
#include <source_location>
#include <vector>

#include "base/fatal.h"
#include "weft/el/tx.h"
#include "weft/runtime/host/reasons.h"

namespace weft::runtime {

/// The phases of a frame step, in the order in which they run. Each runs once.
enum class StepPhase : std::uint8_t {
  Begun,
  /// The clocks move, and so do the timers and delays that fall due.
  Time,
  /// The application and the stage are polled.
  Poll,
  /// Queued actions are handled; a routed one may commit first.
  Actions,
  /// The step's main commit, if anything calls for it.
  Commit,
  /// Scroll requests and reveals, which may commit again to mount rows.
  Scroll,
  /// One more commit, if the view follows a caret that moved.
  Caret,
  /// Selection requests settle, and their changes are queued.
  Selection,
  /// Motion moves on, and the frame is painted.
  Paint,
};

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

  /// Called by each stage as it starts: its phase must come after the current one.
  void enter(StepPhase next, std::source_location where = std::source_location::current()) {
    base::require(next > phase, "a frame step's phases run once each and in order", where);
    phase = next;
  }
  /// For a stage that belongs to one phase.
  void require_in(StepPhase expected,
                  std::source_location where = std::source_location::current()) const {
    base::require(phase == expected, "a frame step's stage runs outside its phase", where);
  }
};

}  // namespace weft::runtime
