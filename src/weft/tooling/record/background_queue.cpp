#include "weft/tooling/record/background_queue.h"

#include <csignal>
#include <utility>

#include <pthread.h>

namespace weft::tooling {

BackgroundQueue::BackgroundQueue(const char* thread_name, unsigned threads, std::size_t capacity)
    : capacity_(capacity) {
  while (threads_.size() < threads) {
    threads_.emplace_back([this] { work(); });
    pthread_setname_np(threads_.back().native_handle(), thread_name);
  }
}

Outcome<> BackgroundQueue::push(Job job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return jobs_.size() < capacity_ || !outcome_; });
  if (outcome_) jobs_.push_back(std::move(job));
  changed_.notify_all();
  return outcome_;
}

Outcome<> BackgroundQueue::finish() {
  {
    const std::scoped_lock lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : std::exchange(threads_, {})) thread.join();
  return outcome_;
}

void BackgroundQueue::work() {
  // Writing to a program that has gone must be an error, not the end of ours.
  sigset_t broken_pipe;
  sigemptyset(&broken_pipe);
  sigaddset(&broken_pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &broken_pipe, nullptr);

  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [&] { return closed_ || !jobs_.empty(); });
    if (jobs_.empty() || !outcome_) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
    changed_.notify_all();
    lock.unlock();
    Outcome<> outcome = job();
    lock.lock();
    if (outcome_) outcome_ = std::move(outcome);
    changed_.notify_all();
  }
}

}  // namespace weft::tooling
