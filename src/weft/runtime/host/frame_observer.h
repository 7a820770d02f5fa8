#pragma once

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/input/action.h"

namespace weft::runtime {

/// Watches frame steps for telemetry and recorders. It must not change the runtime.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;

  virtual void action_begins(const Action& /*action*/) {}
  /// Before a routing commit or a frame's main commit.
  virtual void committing(CommitWhy /*why*/) {}
};

}  // namespace weft::runtime
