// A thread that writes answers into connections' sockets for the event loop. Over loopback the
// kernel delivers what is written within the writer's own call, waking the client as it does, so
// each answer written on the loop's thread keeps every other connection waiting that long.
#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <boost/asio/any_io_executor.hpp>

#include "base/wakeup.h"

namespace quillet_mcp::http {

class Sender {
 public:
  /// Given the bytes back, how many of them went, and the error that stopped the rest, if any
  /// (`EAGAIN` when the socket took no more). On the connection's own executor.
  using Done = std::move_only_function<void(std::string bytes, std::size_t sent, int error)>;

  struct Job {
    int socket;
    std::string bytes;
    /// Set once the connection has closed, from when nothing more is written into its socket,
    /// which stays open until `done` has run.
    std::shared_ptr<const std::atomic<bool>> withdrawn;
    boost::asio::any_io_executor home;
    Done done;
  };

  Sender() = default;
  Sender(const Sender&) = delete;
  /// Jobs that are left are handed back unsent, with `ECANCELED`.
  ~Sender();

  /// Writes as much as the socket takes without waiting, in the order that jobs come. Its thread
  /// starts with the first job.
  void send(Job job);

 private:
  void run();

  std::mutex mutex_;
  /// Told outside the mutex, which the thread then takes without a second system call.
  base::Wakeup wake_;
  std::deque<Job> jobs_;
  /// Whether the thread waits for a job, and so must be woken for the next.
  bool idle_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace quillet_mcp::http
