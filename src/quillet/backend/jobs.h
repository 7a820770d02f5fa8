#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "quillet/backend/types.h"

namespace quillet::backend {

/// Runs the state's jobs on a backend, on its executor. Destroying it stops the backend.
class JobRunner final : public model::Jobs {
 public:
  explicit JobRunner(std::shared_ptr<Backend> backend);
  JobRunner(JobRunner&&) = default;
  ~JobRunner();

  Backend& backend() const override;

  void set_waker(std::function<void()> waker) override;

  /// In place of the backend's own, before any job is started. Null runs jobs inline.
  void use_executor(Executor* executor);

  void run(Job job) override;
  void run_in(Lane lane, Job job) override;

  std::vector<Msg> take_messages() override;

 private:
  struct Channel;
  std::shared_ptr<Channel> channel_;
};

}  // namespace quillet::backend
