/*
 * Worker threads take jobs from one bounded deque, and a single mutex and condition variable guard
 * and signal every change to it. push waits for room, a worker runs the oldest job with the mutex
 * released, and finish closes the queue, joins the workers and reports a kept error. A failed job
 * ends its worker, which leaves the error in its own slot of outcomes_.
 */
#include "weft/tooling/record/background_queue.h"

#include <csignal>
#include <utility>

#include <pthread.h>

namespace weft::tooling {

BackgroundQueue::BackgroundQueue(const char* thread_name, unsigned threads, std::size_t capacity)
    : name_(thread_name), capacity_(capacity), outcomes_(threads), running_(threads) {
  // running_ holds the full count before the first thread starts, so zero can only mean that all
  // have stopped.
  while (threads_.size() < threads) {
    const std::size_t thread = threads_.size();
    threads_.emplace_back([this, thread] { work(thread); });
    pthread_setname_np(threads_.back().native_handle(), thread_name);
  }
}

Outcome<> BackgroundQueue::push(Job job) {
  std::unique_lock lock(mutex_);
  // Without the second condition, a caller would wait forever for room that no thread is left to
  // make.
  changed_.wait(lock, [&] { return jobs_.size() < capacity_ || running_ == 0; });
  if (running_ == 0) {
    const Outcome<> failed = outcome();
    return failed ? failure("{}: no thread is left to take the job", name_) : failed;
  }
  jobs_.push_back(std::move(job));
  changed_.notify_all();
  return {};
}

Outcome<> BackgroundQueue::finish() {
  {
    const std::scoped_lock lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // The exchange empties threads_, so a second call, such as the destructor's, joins nothing and
  // gives the same outcome.
  for (std::thread& thread : std::exchange(threads_, {})) thread.join();
  const std::scoped_lock lock(mutex_);
  return outcome();
}

Outcome<> BackgroundQueue::outcome() const {
  for (auto failed = outcomes_.rbegin(); failed != outcomes_.rend(); ++failed) {
    if (!*failed) return *failed;
  }
  return {};
}

void BackgroundQueue::work(std::size_t thread) {
  // Writing to a program that has gone must be an error, not the end of ours.
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);

  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    // Closing does not drop jobs: a worker leaves only once the deque is empty.
    if (jobs_.empty()) break;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    changed_.notify_all();
    lock.unlock();
    Outcome<> outcome = job();
    lock.lock();
    if (!outcome) {
      outcomes_[thread] = std::move(outcome);
      break;
    }
  }
  --running_;
  // Once the last thread has stopped, nothing takes what waits.
  if (running_ == 0) jobs_.clear();
  changed_.notify_all();
}

}  // namespace weft::tooling
