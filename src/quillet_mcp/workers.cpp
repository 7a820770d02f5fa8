/*
 * Runs queued jobs, oldest first, on threads added on demand; one mutex guards the queue, the busy
 * count and the finishing flag.
 */
#include "quillet_mcp/workers.h"

#include <utility>

namespace quillet_mcp {

void Workers::run(std::move_only_function<void()> job) {
  {
    const std::scoped_lock lock(mutex_);
    jobs_.push_back(std::move(job));
    // Queued jobs count too: with 2 threads, 1 busy and 2 jobs waiting, 3 > 2 adds a thread.
    if (busy_ + jobs_.size() > threads_.size() && threads_.size() < most_threads) {
      threads_.emplace_back([this] { work(); });
    }
  }
  changed_.notify_one();
}

void Workers::finish() {
  std::unique_lock lock(mutex_);
  finishing_ = true;
  std::vector<std::thread> threads = std::exchange(threads_, {});
  // Threads need the mutex to drain the queue, so joining while holding it would deadlock.
  lock.unlock();
  changed_.notify_all();
  for (std::thread& thread : threads) thread.join();
}

void Workers::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return finishing_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    // The job and its captures die with this temporary, before the lock is taken again.
    std::exchange(job, nullptr)();
    lock.lock();
    --busy_;
  }
}

}  // namespace quillet_mcp
