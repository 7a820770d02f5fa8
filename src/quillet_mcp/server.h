// The agent server: MCP over streamable HTTP, on threads of its own.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "quillet_mcp/shared.h"

namespace quillet_mcp::server {

/// Where the application's agent server listens, on the loopback address.
inline constexpr std::uint16_t default_port = 7337;

struct Config {
  std::string address = "127.0.0.1";
  /// 0 lets the system choose.
  std::uint16_t port = default_port;
  std::chrono::seconds approval_wait{300};
  /// The clock behind all of the server's waits and ages, read from any thread. Statement timeouts
  /// belong to the database layer and always use real time.
  std::function<std::chrono::steady_clock::time_point()> now = std::chrono::steady_clock::now;
};

class Server;

/// A running server. Dropping the handle leaves it running, so call `stop` before the process ends.
class McpHandle {
 public:
  McpHandle(McpHandle&&) noexcept = default;
  McpHandle& operator=(McpHandle&& other) noexcept;
  ~McpHandle();

  /// Such as "http://127.0.0.1:7337/mcp".
  const std::string& url() const { return url_; }
  std::uint16_t port() const { return port_; }

  /// Withdraws waiting writes, gives running calls 3 seconds to end by themselves, then stops them,
  /// and closes the pools. Returns when all that is done, or after 7 seconds with a thread left
  /// running, which `base::end_process` then keeps the process's teardown away from.
  void stop();

  /// Tells the server that `Config::now` has jumped ahead.
  void clock_changed() const;
  /// Tells the server that a token has been revoked, so that it ends what the token holds now
  /// rather than within the second.
  void tokens_changed() const;
  /// Tells the server that connections' rules have been changed, or connections deleted, so that
  /// it judges the writes that wait for approval again now rather than within the second.
  void rules_changed() const;

 private:
  friend std::expected<McpHandle, std::string> start(Shared shared, Config config);
  McpHandle() = default;

  std::string url_;
  std::uint16_t port_ = 0;
  std::shared_ptr<Server> server_;
  std::future<void> stopped_;
  std::thread thread_;
};

/// Returns once the server is listening, or with the reason why it can't. From then on the process
/// leaves no core file.
std::expected<McpHandle, std::string> start(Shared shared, Config config = {});

}  // namespace quillet_mcp::server
