#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "weft/services/clipboard/desktop_backend.h"

namespace weft::clipboard {

/// The thread that owns the desktop's clipboard for all of a process's windows. It starts with the
/// first request. Its own functions are for the main thread.
class Worker {
 public:
  using Request = std::move_only_function<void(Core&)>;

  Worker(platform::Clipboard& clipboard, std::shared_ptr<platform::MainQueue> main);
  /// Finishes the requests and wipes a secret that is still shown, serving the main queue
  /// meanwhile. Then it closes that queue, so it can never wait for a thread that waits for it.
  ~Worker();

  /// Requests run in order.
  void send(Request request);
  bool started() const { return thread_.joinable(); }
  /// Has the worker look at its secret: for the writes that it is sent. Any thread.
  Route route() const;

 private:
  /// What the requests wait in, which a route can reach for as long as the worker lives.
  struct Channel {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Request> requests;
    bool stopping = false;
  };

  void run();
  /// Empty when the time is up; nothing when the worker should stop.
  std::optional<Request> next_request(std::optional<double> patience);

  std::shared_ptr<platform::MainQueue> main_;
  DesktopBackend backend_;

  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
  std::atomic<bool> done_ = false;
  std::thread thread_;
};

}  // namespace weft::clipboard
