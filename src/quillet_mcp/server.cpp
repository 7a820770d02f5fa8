#include "quillet_mcp/server.h"

#include <pthread.h>

#include "base/teardown.h"
#include "base/try.h"
#include "quillet_mcp/http/listener.h"
#include "quillet_mcp/protocol/endpoint.h"
#include "quillet_mcp/tools/quillet.h"

namespace quillet_mcp::server {
namespace {

constexpr std::chrono::seconds grace_period{3};
/// For the calls stopped once the grace is over to send their answers.
constexpr std::chrono::seconds answer_period{3};
constexpr std::chrono::seconds longest_stop{7};
/// How often a stop with no call left looks for clients that have stopped taking their answers.
constexpr std::chrono::milliseconds kStallCheckInterval{500};

}  // namespace

/// A request passes through the members from last to first: listener, endpoint, tools.
class Server {
 public:
  Server(const Shared& shared, const Config& config)
      : loop_(config.now),
        tools_(loop_, shared, config.approval_wait),
        endpoint_(loop_, *shared.store, tools_, config.address) {}

  std::expected<const http::Listener*, std::string> listen(const Config& config) {
    TRY_ASSIGN(listener_, http::Listener::open(loop_, config.address, config.port, endpoint_));
    endpoint_.listening_on(*listener_);
    return listener_.get();
  }

  /// Stopping begins as an event of the loop, which may then run on a thread that stands in for
  /// this one while a call runs here.
  void serve() {
    loop_.run_until([this] {
      return stopping_ && !listener_->has_connections() && !tools_.has_calls_in_flight();
    });
    tools_.close();
  }

  void request_stop() {
    loop_.post([this] {
      if (std::exchange(stopping_, true)) return;
      // The first look comes before any client is told of the stop, so that the next falls due
      // by the clock as it was when the stop began.
      check_for_stalls();
      listener_->drain();
      endpoint_.shut_down();
      grace_.start(grace_period, [this] {
        tools_.stop_calls();
        grace_.start(answer_period, [this] {
          listener_->close_connections();
          tools_.abort();
        });
      });
    });
  }

  /// A call's answer is owed, however long its client takes; once none is left to run, what the
  /// stop waits on is clients taking theirs, and one that takes nothing holds it no longer.
  void check_for_stalls() {
    if (!tools_.has_calls_in_flight()) listener_->close_stalled();
    stall_check_.start(kStallCheckInterval, [this] { check_for_stalls(); });
  }

  void clock_changed() { loop_.clock_changed(); }
  void tokens_changed() {
    loop_.post([this] { endpoint_.check_tokens(); });
  }
  void rules_changed() {
    loop_.post([this] { tools_.rules_changed(); });
  }

 private:
  EventLoop loop_;
  EventLoop::Timer grace_{loop_};
  EventLoop::Timer stall_check_{loop_};
  bool stopping_ = false;
  tools::Quillet tools_;
  protocol::Endpoint endpoint_;
  std::unique_ptr<http::Listener> listener_;
};

std::expected<McpHandle, std::string> start(Shared shared, Config config) {
  try {
    McpHandle handle;
    handle.server_ = std::make_shared<Server>(shared, config);
    TRY_ASSIGN(const http::Listener* listener, handle.server_->listen(config));
    handle.url_ = "http://" + listener->authority() + "/mcp";
    handle.port_ = listener->port();

    std::promise<void> stopped;
    handle.stopped_ = stopped.get_future();
    handle.thread_ = std::thread([server = handle.server_, stopped = std::move(stopped)]() mutable {
      pthread_setname_np(pthread_self(), "quillet-mcp");  // Its workers inherit the name.
      server->serve();
      stopped.set_value();
    });
    return handle;
  } catch (const std::runtime_error& error) {  // Out of descriptors or threads.
    return std::unexpected(error.what());
  }
}

McpHandle& McpHandle::operator=(McpHandle&& other) noexcept {
  if (thread_.joinable()) thread_.detach();
  url_ = std::move(other.url_);
  port_ = other.port_;
  server_ = std::move(other.server_);
  stopped_ = std::move(other.stopped_);
  thread_ = std::move(other.thread_);
  return *this;
}

McpHandle::~McpHandle() {
  if (thread_.joinable()) thread_.detach();
}

void McpHandle::stop() {
  if (!thread_.joinable()) return;
  server_->request_stop();
  // A worker can be stuck where nothing reaches it, such as at a keyring prompt. The process then
  // must not tear down what it may still use.
  if (stopped_.wait_for(longest_stop) == std::future_status::ready) {
    thread_.join();
  } else {
    thread_.detach();
    base::note_thread_left_running();
  }
  server_ = nullptr;
}

void McpHandle::clock_changed() const {
  if (server_) server_->clock_changed();
}

void McpHandle::tokens_changed() const {
  if (server_) server_->tokens_changed();
}

void McpHandle::rules_changed() const {
  if (server_) server_->rules_changed();
}

}  // namespace quillet_mcp::server
