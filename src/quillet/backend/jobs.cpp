/*
 * Runs jobs against a backend and keeps the message each returns until `take_messages` collects
 * them. Jobs that share a lane run one at a time, in the order given. One mutex guards the
 * messages, lanes and waker; jobs run outside it.
 */
#include "quillet/backend/jobs.h"

#include <deque>
#include <map>
#include <mutex>
#include <utility>

namespace quillet::backend {

/// Shared with running jobs, which may outlive the application.
struct JobRunner::Channel {
  void execute(Job& job) {
    Msg message = job(*backend);
    // The waker runs under the lock, so that it is never called once it has been taken away.
    const std::scoped_lock lock(mutex);
    messages.push_back(std::move(message));
    if (waker && executor) waker();
  }

  void drain(Lane lane) {
    std::unique_lock lock(mutex);
    for (auto& waiting = lanes[lane]; !waiting.empty();) {
      Job job = std::move(waiting.front());
      waiting.pop_front();
      // `execute` locks the same mutex, and a running job may add to its own lane.
      lock.unlock();
      execute(job);
      lock.lock();
    }
    // Still under the lock that saw the lane empty, so a job added later finds no lane and starts
    // a new drain.
    lanes.erase(lane);
  }

  void start(std::move_only_function<void()> work) const {
    // Without an executor, the work is done on the caller's thread before this returns.
    executor ? executor->run(std::move(work)) : work();
  }

  const std::shared_ptr<Backend> backend;
  Executor* executor = backend->runtime();
  std::mutex mutex;
  std::vector<Msg> messages;
  std::map<Lane, std::deque<Job>> lanes;  // Those that are being drained.
  std::function<void()> waker;
};

JobRunner::JobRunner(std::shared_ptr<Backend> backend)
    : channel_(new Channel{std::move(backend)}) {}

JobRunner::~JobRunner() {
  // Null once moved from.
  if (!channel_) return;
  set_waker(nullptr);
  channel_->backend->stop();
}

Backend& JobRunner::backend() const {
  return *channel_->backend;
}

void JobRunner::set_waker(std::function<void()> waker) {
  const std::scoped_lock lock(channel_->mutex);
  channel_->waker = std::move(waker);
}

void JobRunner::use_executor(Executor* executor) {
  channel_->executor = executor;
}

void JobRunner::run(Job job) {
  channel_->start([channel = channel_, job = std::move(job)]() mutable { channel->execute(job); });
}

void JobRunner::run_in(Lane lane, Job job) {
  std::unique_lock lock(channel_->mutex);
  // An existing lane has a drain that will reach this job: of two quick calls, only the first
  // starts one.
  const auto [waiting, is_idle] = channel_->lanes.try_emplace(lane);
  waiting->second.push_back(std::move(job));
  lock.unlock();
  if (is_idle) channel_->start([channel = channel_, lane] { channel->drain(lane); });
}

std::vector<Msg> JobRunner::take_messages() {
  const std::scoped_lock lock(channel_->mutex);
  return std::exchange(channel_->messages, {});
}

}  // namespace quillet::backend
