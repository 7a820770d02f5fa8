#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "weft/runtime/host/action.h"
#include "weft/runtime/host/reasons.h"

namespace weft::runtime {

struct ReusedSpan;

/// A handled action as interaction timing names it.
struct ActionNote {
  std::string_view label;
  ActionTraits::Rank rank = ActionTraits::Rank::None;
  /// The key path of the element it went to; none when it went to the window.
  std::optional<std::string_view> control;
  /// The nearest keyed element around it that covers half the window, if any.
  std::optional<std::string_view> route;
  /// The open modal element's key path, while one is open.
  std::optional<std::string_view> modal;
};

/// Watches frame steps for telemetry and recorders. It must not change the runtime.
class FrameObserver {
 public:
  virtual ~FrameObserver() = default;

  virtual void action_begins(const Action& /*action*/) {}
  /// Before a routing commit or a frame's main commit.
  virtual void committing(CommitWhy /*why*/) {}

  /// Whether it wants actions named and timed; asked before each action.
  virtual bool times_interactions() const { return false; }
  /// A frame step begins.
  virtual void frame_begins(bool /*actions_waiting*/) {}
  /// A named action is about to run.
  virtual void action_named(const ActionNote& /*note*/) {}
  /// The action named last was handled: when its input came (monotonic seconds), when its
  /// handler started and how long it ran.
  virtual void action_handled(std::optional<double> /*input*/, double /*started*/,
                              double /*seconds*/) {}
  /// The nodes that the latest commit copied instead of building them afresh, in a committed
  /// tree of `nodes`.
  virtual void reused(std::span<const ReusedSpan> /*spans*/, std::uint64_t /*nodes*/) {}
  /// The frame's paint list is built: the texts shaped in the step and the arena's size.
  virtual void built(std::uint32_t /*shaped*/, std::uint64_t /*nodes*/) {}
};

}  // namespace weft::runtime
