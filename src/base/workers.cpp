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
#include "base/wakeup.h"

namespace base {

struct Workers::Queue {
  static constexpr std::size_t most_threads = 256;
  /// How long a worker that has run out of jobs looks for the next before it sleeps. The most
  /// recently idle is handed the next job, and under a steady stream of short jobs it comes
  /// within this: the one who hands it over then needn't wake it through the kernel.
  static constexpr std::chrono::microseconds kLookBeforeSleeping{30};
  using Job = std::move_only_function<void()>;

  /// The queue whose worker this thread is, if it is one, and the jobs it was handed to run next.
  static thread_local Queue* serving;
  static thread_local std::deque<Job>* next_jobs;

  /// A worker waiting for a job, which is handed to it directly: it wakes with the job and needn't
  /// take the queue's mutex, which everyone shares, to find it. Told once that mutex is let go.
  struct Idle {
    base::Wakeup wakeup;
    /// Empty when it is told to end.
    Job job;
  };

  void work() {
    if (thread_name) pthread_setname_np(pthread_self(), thread_name);
    const auto own = std::make_shared<Idle>();
    std::deque<Job> handed_on;
    serving = this;
    next_jobs = &handed_on;
    std::unique_lock lock(mutex);
    while (true) {
      Job job;
      if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
        ++busy;
        lock.unlock();
      } else if (finishing) {
        return;
      } else {
        // The most recently idle is served first, so that as few threads as the work needs stay
        // warm.
        own->wakeup.reset();
        idle_workers.push_back(own);
        lock.unlock();
        own->wakeup.wait(kLookBeforeSleeping);
        // Counted busy by whoever handed it the job.
        job = std::move(own->job);
        if (!job) {
          lock.lock();
          continue;
        }
      }
      std::exchange(job, nullptr)();
      // Still counted busy, so that finishing waits for them too.
      while (!handed_on.empty()) {
        job = std::move(handed_on.front());
        handed_on.pop_front();
        std::exchange(job, nullptr)();
      }
      lock.lock();
      if (--busy == 0 && jobs.empty()) idle.notify_all();
    }
  }

  /// With the mutex held: tells every idle worker to look again, and end if it is finishing.
  void wake_idle() {
    for (const auto& worker : std::exchange(idle_workers, {})) worker->wakeup.tell(1);
  }

  std::vector<std::thread> take_threads() {
    const std::scoped_lock lock(mutex);
    finishing = true;
    wake_idle();
    return std::exchange(threads, {});
  }

  const char* thread_name = nullptr;
  std::mutex mutex;
  std::condition_variable idle;
  std::deque<Job> jobs;
  std::vector<std::shared_ptr<Idle>> idle_workers;
  std::vector<std::thread> threads;
  /// Workers running a job or handed one.
  std::size_t busy = 0;
  bool finishing = false;
};

thread_local Workers::Queue* Workers::Queue::serving = nullptr;
thread_local std::deque<Workers::Queue::Job>* Workers::Queue::next_jobs = nullptr;

Workers::Workers(const char* thread_name) : queue_(std::make_shared<Queue>()) {
  queue_->thread_name = thread_name;
}

void Workers::run(std::move_only_function<void()> job) {
  std::shared_ptr<Queue::Idle> worker;
  {
    const std::scoped_lock lock(queue_->mutex);
    if (!queue_->idle_workers.empty()) {
      worker = std::move(queue_->idle_workers.back());
      queue_->idle_workers.pop_back();
      ++queue_->busy;
      worker->job = std::move(job);
    } else {
      queue_->jobs.push_back(std::move(job));
      const std::size_t threads = queue_->threads.size();
      // Once they are finishing, a job that one of them gives is left to it: it looks for jobs
      // again before it ends, and a thread started now would never be waited for.
      const bool from_a_worker = Queue::serving == queue_.get();
      if (queue_->busy + queue_->jobs.size() > threads && threads < Queue::most_threads &&
          !(queue_->finishing && from_a_worker)) {
        try {
          queue_->threads.emplace_back([queue = queue_] { queue->work(); });
        } catch (const std::system_error& error) {
          // The threads there are will come to the job in turn; without one, nothing ever would.
          if (threads == 0) fatal(std::string("couldn't start a worker thread: ") + error.what());
        }
      }
    }
  }
  if (worker) worker->wakeup.tell(1);
}

void Workers::run_next(std::move_only_function<void()> job) {
  if (Queue::serving != queue_.get()) return run(std::move(job));
  Queue::next_jobs->push_back(std::move(job));
}

bool Workers::has_next() const {
  return Queue::serving == queue_.get() && !Queue::next_jobs->empty();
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
