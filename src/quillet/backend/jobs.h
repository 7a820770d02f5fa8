#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "quillet/backend/messages.h"

namespace quillet::backend {

/// Jobs of one lane run one after another, in the order they were started.
struct Lane {
  enum class Subject : std::uint8_t { Connections, Tokens, Audit, Approvals, Edits };

  Subject subject;
  /// For edits, so that a slow database holds up no other.
  ConnectionId connection = {};

  auto operator<=>(const Lane&) const = default;
};

/// Carries backend calls off the main thread, and their results back. For the main thread only.
/// Destroying it stops the backend.
class Jobs {
 public:
  using Job = std::move_only_function<Msg(Backend&)>;

  explicit Jobs(std::shared_ptr<Backend> backend);
  Jobs(Jobs&&) = default;
  ~Jobs();

  Backend& backend() const;

  /// Called on a job's thread once its message can be taken.
  void set_waker(std::function<void()> waker);

  /// In place of the backend's own, before any job is started. Null runs jobs inline.
  void use_executor(Executor* executor);

  void run(Job job);
  void run_in(Lane lane, Job job);

  /// The messages that have arrived, oldest first. Never waits.
  std::vector<Msg> take_messages();

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

}  // namespace quillet::backend
