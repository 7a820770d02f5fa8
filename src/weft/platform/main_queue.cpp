#include "weft/platform/main_queue.h"

#include <chrono>
#include <future>
#include <utility>

namespace weft::platform {

void MainQueue::post(Task task) {
  const std::lock_guard lock(mutex_);
  if (closed_) return;
  tasks_.push_back(std::move(task));
  posted_.notify_one();
  if (tasks_.size() == 1 && wake_) wake_();
}

bool MainQueue::call(Task task) {
  bool ran = false;
  std::promise<void> finished;
  const std::future<void> waiting = finished.get_future();
  // A promise that is dropped unfulfilled ends the wait as well.
  post([&task, &ran, finished = std::move(finished)]() mutable {
    task();
    ran = true;
    finished.set_value();
  });
  waiting.wait();
  return ran;
}

bool MainQueue::run_pending() {
  std::unique_lock lock(mutex_);
  std::deque<Task> tasks = std::exchange(tasks_, {});
  lock.unlock();
  for (Task& task : tasks) task();
  return !tasks.empty();
}

void MainQueue::run_until(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    std::unique_lock lock(mutex_);
    if (!posted_.wait_until(lock, deadline, [&] { return !tasks_.empty(); })) return;
    lock.unlock();
    run_pending();
  }
}

void MainQueue::close() {
  const std::lock_guard lock(mutex_);
  closed_ = true;
  tasks_.clear();
}

}  // namespace weft::platform
