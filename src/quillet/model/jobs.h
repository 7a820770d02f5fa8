// What the state hands the backend's calls to: the window's way to its data, off the main thread.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <vector>

#include "quillet/model/messages.h"

namespace quillet::model {

/// Jobs of one lane run one after another, in the order they were started.
struct Lane {
  enum class Subject : std::uint8_t { Connections, Tokens, Audit, Approvals, Edits };

  Subject subject;
  /// For edits, so that a slow database holds up no other.
  ConnectionId connection = {};

  auto operator<=>(const Lane&) const = default;
};

/// Carries backend calls off the main thread, and their results back. For the main thread only;
/// the application makes the runner over its backend.
class Jobs {
 public:
  using Job = std::move_only_function<Msg(Backend&)>;

  virtual Backend& backend() const = 0;

  /// Called on a job's thread once its message can be taken.
  virtual void set_waker(std::function<void()> waker) = 0;

  virtual void run(Job job) = 0;
  virtual void run_in(Lane lane, Job job) = 0;

  /// The messages that have arrived, oldest first. Never waits.
  virtual std::vector<Msg> take_messages() = 0;

 protected:
  ~Jobs() = default;
};

}  // namespace quillet::model
