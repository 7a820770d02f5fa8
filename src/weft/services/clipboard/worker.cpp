#include "weft/services/clipboard/worker.h"

#include <chrono>
#include <ctime>
#include <utility>

#include <pthread.h>

#include "weft/platform/main_queue.h"

namespace weft::clipboard {
namespace {

constexpr double kShutdownPatience = 0.25;

/// Unlike the monotonic clock, it counts the time for which the machine slept.
double seconds_since_boot() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace

Worker::Worker(platform::Clipboard& clipboard, std::shared_ptr<platform::MainQueue> main)
    : main_(main), backend_(clipboard, std::move(main)) {}

Worker::~Worker() {
  if (!started()) return;
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_one();
  main_->run_until([this] { return done_.load(); }, kShutdownPatience);
  main_->close();
  thread_.join();
}

void Worker::send(Request request) {
  {
    const std::lock_guard lock(mutex_);
    requests_.push_back(std::move(request));
  }
  changed_.notify_one();
  if (!started()) thread_ = std::thread(&Worker::run, this);
}

void Worker::run() {
  pthread_setname_np(pthread_self(), "weft-clipboard");
  Core core(backend_, seconds_since_boot);
  while (std::optional<Request> request = next_request(core.tick_due_in())) {
    *request ? (*request)(core) : core.tick();
  }
  core.clear();
  done_ = true;
  main_->interrupt();
}

std::optional<Worker::Request> Worker::next_request(std::optional<double> patience) {
  std::unique_lock lock(mutex_);
  const auto has_news = [this] { return stopping_ || !requests_.empty(); };
  if (!patience) {
    changed_.wait(lock, has_news);
  } else if (!changed_.wait_for(lock, std::chrono::duration<double>(*patience), has_news)) {
    return Request();
  }
  if (requests_.empty()) return std::nullopt;
  Request request = std::move(requests_.front());
  requests_.pop_front();
  return request;
}

}  // namespace weft::clipboard
