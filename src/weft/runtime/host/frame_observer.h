#pragma once

#include <cstddef>
#include <cstdint>

#include "weft/runtime/host/reasons.h"
#include "weft/runtime/input/action.h"

namespace weft::runtime {

/// Watches frame steps for telemetry and recorders. It must not change the runtime.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;

  virtual void frame_begins(bool /*actions_queued*/) {}
  /// The virtual clock has advanced to `clock`.
  virtual void virtual_frame(double /*clock*/) {}
  virtual void action_begins(const Action& /*action*/) {}
  virtual void action_ended(bool /*changed_state*/) {}
  /// Before a routing commit or a frame's main commit.
  virtual void committing(CommitWhy /*why*/) {}
  /// The frame is painted; `layouts` texts were shaped for it.
  virtual void built(std::uint32_t /*layouts*/, std::size_t /*nodes*/) {}
};

}  // namespace weft::runtime
