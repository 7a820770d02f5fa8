#include "base/workers.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <pthread.h>

#include "base/fatal.h"
#include "base/teardown.h"

namespace base {

struct Workers::Queue {
  static constexpr std::size_t most_threads = 256;

  void work() {
    if (thread_name) pthread_setname_np(pthread_self(), thread_name);
    std::unique_lock lock(mutex);
    while (true) {
      changed.wait(lock, [&] { return finishing || !jobs.empty(); });
      if (jobs.empty()) return;
      auto job = std::move(jobs.front());
      jobs.pop_front();
      ++busy;
      lock.unlock();
      std::exchange(job, nullptr)();
      lock.lock();
      if (--busy == 0) idle.notify_all();
    }
  }

  std::vector<std::thread> take_threads() {
    const std::scoped_lock lock(mutex);
    finishing = true;
    changed.notify_all();
    return std::exchange(threads, {});
  }

  const char* thread_name = nullptr;
  std::mutex mutex;
  std::condition_variable changed;
  std::condition_variable idle;
  std::deque<std::move_only_function<void()>> jobs;
  std::vector<std::thread> threads;
  std::size_t busy = 0;
  bool finishing = false;
};

Workers::Workers(const char* thread_name) : queue_(std::make_shared<Queue>()) {
  queue_->thread_name = thread_name;
}

void Workers::run(std::move_only_function<void()> job) {
  {
    const std::scoped_lock lock(queue_->mutex);
    queue_->jobs.push_back(std::move(job));
    const std::size_t threads = queue_->threads.size();
    if (queue_->busy + queue_->jobs.size() > threads && threads < Queue::most_threads) {
      try {
        queue_->threads.emplace_back([queue = queue_] { queue->work(); });
      } catch (const std::system_error& error) {
        // The threads there are will come to the job in turn; without one, nothing ever would.
        if (threads == 0) fatal(std::string("couldn't start a worker thread: ") + error.what());
      }
    }
  }
  queue_->changed.notify_one();
}

void Workers::finish() {
  for (std::thread& thread : queue_->take_threads()) {
    // A job may have held the last reference to its own workers.
    thread.get_id() == std::this_thread::get_id() ? thread.detach() : thread.join();
  }
}

void Workers::finish_within(std::chrono::milliseconds patience) {
  std::unique_lock lock(queue_->mutex);
  const bool is_idle = queue_->idle.wait_for(
      lock, patience, [&] { return queue_->busy == 0 && queue_->jobs.empty(); });
  lock.unlock();
  if (is_idle) return finish();
  for (std::thread& thread : queue_->take_threads()) thread.detach();
  note_thread_left_running();
}

}  // namespace base
