// The socket that agents' connections come in on: it accepts them, keeps their number within what
// the process's descriptors allow, and makes room among them fairly.
#include "quillet_mcp/http/listener.h"

#include <algorithm>
#include <memory>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>

#include "quillet_mcp/http/connection.h"

namespace quillet_mcp::http {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

/// However many descriptors there are: each connection costs memory too.
constexpr std::size_t most_connections = 8192;
constexpr std::size_t most_strangers = 512;

std::string authority_of(const tcp::endpoint& endpoint) {
  const std::string address = endpoint.address().to_string();
  return fmt::format("{}:{}", endpoint.address().is_v6() ? '[' + address + ']' : address,
                     endpoint.port());
}

/// Sessions must not stay open in the programs that the application starts.
void close_on_exec(int socket) {
  fcntl(socket, F_SETFD, FD_CLOEXEC);
}

/// Gives the soft limit on open descriptors, raised to the hard one.
std::uint64_t raise_descriptor_limit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    // The kernel refuses more than its own ceiling, and "unlimited" is always more.
    raised.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1 << 20);
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  return limit.rlim_cur;
}

/// How many connections may be open: most of what the descriptors allow, keeping some for files,
/// databases and the window, only a part of it for connections that no request has got into, and
/// half of it for those of any one owner.
struct Room {
  std::size_t connections;
  std::size_t strangers;

  static Room for_descriptors(std::uint64_t descriptors) {
    const std::uint64_t spare = std::max<std::uint64_t>(descriptors / 4, 64);
    const std::uint64_t usable = descriptors > spare + 32 ? descriptors - spare : 32;
    const std::size_t connections = std::min<std::uint64_t>(usable, most_connections);
    return {connections, std::min(connections / 4, most_strangers)};
  }

  std::size_t per_owner() const { return connections / 2; }
};

class TcpListener final : public Listener {
 public:
  TcpListener(EventLoop& loop, Handler& handler, Room room)
      : loop_(loop), handler_(handler), room_(room), acceptor_(loop.context()), retry_(loop) {
    crowd_.most_per_owner = room.per_owner();
  }

  error_code listen(const tcp::endpoint& endpoint) {
    error_code error;
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(tcp::acceptor::max_listen_connections, error);
    if (!error) bound_ = acceptor_.local_endpoint(error);
    if (error) return error;
    close_on_exec(acceptor_.native_handle());
    accept();
    return {};
  }

  std::string authority() const override { return authority_of(bound_); }
  std::uint16_t port() const override { return bound_.port(); }
  bool has_connections() const override { return !crowd_.open.empty(); }

  void drain() override {
    error_code ignored;
    acceptor_.close(ignored);
    for (const auto& connection : Connections(crowd_.open)) connection->drain();
  }

  void close_connections() override {
    for (const auto& connection : Connections(crowd_.open)) connection->close();
  }

  void close_stalled() override {
    for (const auto& connection : Connections(crowd_.open)) {
      if (connection->is_stalled()) connection->close();
    }
  }

  std::set<std::string> owners() const override {
    std::set<std::string> owners;
    for (const auto& connection : crowd_.open) {
      if (connection->is_trusted()) owners.insert(connection->owner());
    }
    return owners;
  }

  void cut_off(const std::string& owner) override {
    for (const auto& connection : Connections(crowd_.open)) {
      if (connection->owner() == owner && connection->has_unsent()) connection->cut();
    }
  }

 private:
  void accept() {
    acceptor_.async_accept([this](error_code error, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      // Most likely out of descriptors, which trying again at once wouldn't cure.
      if (error) return retry_.start(100ms, [this] { accept(); });
      if (make_room()) {
        close_on_exec(socket.native_handle());
        socket.set_option(tcp::no_delay(true), error);
        auto connection = std::make_shared<Connection>(std::move(socket), loop_, handler_, crowd_,
                                                       sender_, ++accepted_);
        crowd_.open.insert(connection);
        connection->start();
      }
      accept();
    });
  }

  /// A newcomer takes the place of the oldest connection that nothing has got into, and else of
  /// the longest known one that waits for a request among those of whoever holds the most: one
  /// owner's connections never push out another's. Gives false if there is no room at all.
  bool make_room() {
    const Connections& open = crowd_.open;
    const auto oldest = [&](auto&& can_go) {
      Connection* found = nullptr;
      for (const auto& connection : open) {
        if (can_go(*connection) && (!found || connection->number() < found->number())) {
          found = connection.get();
        }
      }
      return found;
    };
    const auto is_stranger = [](const Connection& connection) { return !connection.is_trusted(); };
    const bool full = open.size() >= room_.connections;
    Connection* going = nullptr;
    if (open.size() - crowd_.trusted() >= room_.strangers || full) going = oldest(is_stranger);
    if (!going && full && !crowd_.held.empty()) {
      const std::string& greediest =
          std::ranges::max_element(crowd_.held, {}, [](const auto& entry) {
            return entry.second;
          })->first;
      going = oldest([&](const Connection& connection) {
        return connection.is_idle() && connection.owner() == greediest;
      });
    }
    if (going) going->close();
    return open.size() < room_.connections;
  }

  EventLoop& loop_;
  Handler& handler_;
  const Room room_;
  tcp::acceptor acceptor_;
  tcp::endpoint bound_;
  EventLoop::Timer retry_;
  Sender sender_;
  Crowd crowd_;
  std::uint64_t accepted_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<Listener>, std::string> Listener::open(EventLoop& loop,
                                                                     const std::string& address,
                                                                     std::uint16_t port,
                                                                     Handler& handler) {
  auto listener =
      std::make_unique<TcpListener>(loop, handler, Room::for_descriptors(raise_descriptor_limit()));
  error_code error;
  const tcp::endpoint endpoint(asio::ip::make_address(address, error), port);
  if (!error) error = listener->listen(endpoint);
  if (error) {
    return std::unexpected(
        fmt::format("couldn't listen on {}:{}: {}", address, port, error.message()));
  }
  return listener;
}

}  // namespace quillet_mcp::http
