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
    const std::lock_guard lock(channel_->mutex);
    channel_->stopping = true;
  }
  channel_->changed.notify_one();
  main_->run_until([this] { return done_.load(); }, kShutdownPatience);
  main_->close();
  thread_.join();
}

void Worker::send(Request request) {
  {
    const std::lock_guard lock(channel_->mutex);
    channel_->requests.push_back(std::move(request));
  }
  channel_->changed.notify_one();
  if (!started()) thread_ = std::thread(&Worker::run, this);
}

Route Worker::route() const {
  return [weak = std::weak_ptr(channel_)] {
    const std::shared_ptr<Channel> channel = weak.lock();
    if (!channel) return;
    {
      const std::lock_guard lock(channel->mutex);
      // An empty request is a tick.
      channel->requests.emplace_back();
    }
    channel->changed.notify_one();
  };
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
  Channel& channel = *channel_;
  std::unique_lock lock(channel.mutex);
  const auto has_news = [&channel] { return channel.stopping || !channel.requests.empty(); };
  if (!patience) {
    channel.changed.wait(lock, has_news);
  } else if (!channel.changed.wait_for(lock, std::chrono::duration<double>(*patience), has_news)) {
    return Request();
  }
  if (channel.requests.empty()) return std::nullopt;
  Request request = std::move(channel.requests.front());
  channel.requests.pop_front();
  return request;
}

}  // namespace weft::clipboard
