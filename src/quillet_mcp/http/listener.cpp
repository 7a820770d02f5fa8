#include "quillet_mcp/http/listener.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/resource.h>

namespace quillet_mcp::http {
namespace {

namespace asio = boost::asio;
namespace wire = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr std::size_t body_limit = 4 * 1024 * 1024;
constexpr std::size_t header_limit = 32 * 1024;
/// For the whole of a request, so that dribbling bytes doesn't help.
constexpr auto request_timeout = 30s;
constexpr auto idle_timeout = 1h;
constexpr auto linger_timeout = 5s;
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

class Connection;
using Connections = std::unordered_set<std::shared_ptr<Connection>>;

Request head_of(const wire::request<wire::string_body>& message) {
  Request request{.method = message.method_string(), .target = message.target()};
  for (const auto& field : message)
    request.headers.emplace_back(field.name_string(), field.value());
  return request;
}

/// One client's socket. A read is pending at all times, also while a request is being answered:
/// that is how a client that goes away is noticed. Only while a request's head is being checked
/// does reading stop, once a little of its body has come.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, EventLoop& loop, Handler& handler, Connections& open,
             std::uint64_t number)
      : socket_(std::move(socket)),
        handler_(handler),
        open_(open),
        timeout_(loop),
        number_(number) {}

  void start() {
    begin_request();
    read();
  }

  /// In the order of arrival.
  std::uint64_t number() const { return number_; }
  /// Whether a request of its own has been let in.
  bool is_trusted() const { return trusted_; }
  bool is_idle() const { return state_ == State::Idle; }

  void drain() {
    draining_ = true;
    keep_alive_ = false;
    if (state_ != State::Answering && state_ != State::Flushing) close();
  }

  void close() {
    if (std::exchange(state_, State::Closed) == State::Closed) return;
    const auto self = shared_from_this();
    open_.erase(self);
    timeout_.cancel();
    error_code ignored;
    socket_.close(ignored);
    if (const auto answer = std::exchange(answer_, nullptr)) answer->lose_client();
  }

 private:
  enum class State { Idle, Receiving, Checking, Answering, Flushing, Lingering, Closed };

  class Answer final : public Exchange {
   public:
    explicit Answer(Connection& connection) : connection_(&connection) {}

    void respond(const Response& response) override {
      if (connection_) connection_->write_response(response);
      complete();
    }

    void begin_stream(const Headers& headers) override {
      if (!connection_) return;
      connection_->write(connection_->head(200, headers) + "Transfer-Encoding: chunked\r\n\r\n");
    }

    void send(std::string_view bytes) override {
      if (connection_) connection_->write(fmt::format("{:x}\r\n{}\r\n", bytes.size(), bytes));
    }

    void end_stream() override {
      send("");
      complete();
    }

    void lose_client() {
      connection_ = nullptr;
      if (const auto notify = std::exchange(on_client_gone, nullptr)) notify();
    }

   private:
    void complete() {
      if (Connection* connection = std::exchange(connection_, nullptr)) {
        connection->state_ = State::Flushing;
        connection->answer_ = nullptr;
      }
    }

    Connection* connection_;
  };

  void read() {
    if (std::exchange(reading_, true)) return;
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code error, std::size_t size) {
                              self->reading_ = false;
                              if (error) return self->close();
                              self->receive({self->scratch_.data(), size});
                            });
  }

  void receive(std::string_view bytes) {
    if (state_ != State::Lingering) input_ += bytes;
    parse();
    // What the parser can't use yet: an endless line, or requests sent far ahead of their answers.
    if (input_.size() > body_limit + header_limit) close();
    // A body waits in the socket until its head is let in.
    if (state_ == State::Checking && input_.size() >= header_limit) return;
    if (state_ != State::Closed) read();
  }

  void begin_request() {
    state_ = State::Receiving;
    parser_.emplace();
    parser_->header_limit(header_limit);
    parser_->body_limit(body_limit);
    timeout_.start(request_timeout, [this] { refuse(408, "the request took too long to arrive"); });
  }

  void parse() {
    if (state_ == State::Idle && !input_.empty()) begin_request();
    while (state_ == State::Receiving && !input_.empty()) {
      const bool had_header = parser_->is_header_done();
      error_code error;
      input_.erase(0, parser_->put(asio::buffer(input_), error));
      if (error == wire::error::need_more) return;
      if (error == wire::error::body_limit) return refuse(413, "the body is larger than 4 MiB");
      if (error == wire::error::header_limit) return refuse(431, "the headers are too large");
      if (error) return refuse(400, "malformed HTTP: " + error.message());
      if (!had_header && parser_->is_header_done()) return check_head();
      if (parser_->is_done()) return dispatch();
    }
  }

  void check_head() {
    state_ = State::Checking;
    handler_.admit(head_of(parser_->get()), [self = weak_from_this()](Admission admission) {
      const auto connection = self.lock();
      if (!connection || connection->state_ != State::Checking) return;
      if (!admission) return connection->turn_away(std::move(admission).error());
      connection->let_in(*std::move(admission));
    });
  }

  void let_in(std::any caller) {
    caller_ = std::move(caller);
    trusted_ = true;
    state_ = State::Receiving;
    if (boost::beast::iequals(parser_->get()["Expect"], "100-continue")) {
      write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    parser_->is_done() ? dispatch() : parse();
    if (state_ != State::Closed) read();
  }

  void dispatch() {
    auto message = parser_->release();
    keep_alive_ = message.keep_alive();
    Request request = head_of(message);
    request.body = std::move(message.body());
    request.caller = std::exchange(caller_, {});

    timeout_.cancel();
    state_ = State::Answering;
    const auto answer = answer_ = std::make_shared<Answer>(*this);
    handler_.handle(request, answer);
  }

  void refuse(unsigned status, std::string reason) {
    turn_away({status, {{"Content-Type", "text/plain"}}, std::move(reason)});
  }

  /// Answers and closes, whatever else the client has sent or is sending.
  void turn_away(const Response& response) {
    timeout_.cancel();
    keep_alive_ = false;
    state_ = State::Flushing;
    write_response(response);
  }

  /// Without the empty line that ends it.
  std::string head(unsigned status, const Headers& headers) const {
    const std::string_view reason = wire::obsolete_reason(wire::int_to_status(status));
    std::string text = fmt::format("HTTP/1.1 {} {}\r\n", status, reason);
    for (const auto& [name, value] : headers) text += fmt::format("{}: {}\r\n", name, value);
    return keep_alive_ ? text : text + "Connection: close\r\n";
  }

  void write_response(const Response& response) {
    write(fmt::format("{}Content-Length: {}\r\n\r\n{}", head(response.status, response.headers),
                      response.body.size(), response.body));
  }

  void write(std::string_view bytes) {
    queued_ += bytes;
    if (sending_.empty()) flush();
  }

  void flush() {
    sending_ = std::exchange(queued_, {});
    if (sending_.empty()) {
      if (state_ == State::Flushing) after_answer();
      return;
    }
    asio::async_write(socket_, asio::buffer(sending_),
                      [self = shared_from_this()](error_code error, std::size_t) {
                        error ? self->close() : self->flush();
                      });
  }

  void after_answer() {
    if (draining_) return close();
    state_ = keep_alive_ ? State::Idle : State::Lingering;
    timeout_.start(keep_alive_ ? EventLoop::Duration(idle_timeout) : linger_timeout,
                   [this] { close(); });
    if (keep_alive_) return parse();
    // Closing with input unread would reset the connection, and the client could lose the answer.
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    input_.clear();
    read();
  }

  tcp::socket socket_;
  Handler& handler_;
  Connections& open_;
  EventLoop::Timer timeout_;
  const std::uint64_t number_;
  State state_ = State::Idle;
  bool keep_alive_ = false;
  bool draining_ = false;
  bool trusted_ = false;
  bool reading_ = false;
  std::any caller_;

  std::array<char, 16 * 1024> scratch_;
  std::string input_;
  std::optional<wire::request_parser<wire::string_body>> parser_;

  std::shared_ptr<Answer> answer_;
  std::string sending_;
  std::string queued_;
};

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
/// databases and the window, and only a part of it for connections that no request has got into.
struct Room {
  std::size_t connections;
  std::size_t strangers;

  static Room for_descriptors(std::uint64_t descriptors) {
    const std::uint64_t spare = std::max<std::uint64_t>(descriptors / 4, 64);
    const std::uint64_t usable = descriptors > spare + 32 ? descriptors - spare : 32;
    const std::size_t connections = std::min<std::uint64_t>(usable, most_connections);
    return {connections, std::min(connections / 4, most_strangers)};
  }
};

class TcpListener final : public Listener {
 public:
  TcpListener(EventLoop& loop, Handler& handler, Room room)
      : loop_(loop), handler_(handler), room_(room), acceptor_(loop.context()), retry_(loop) {}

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
  bool has_connections() const override { return !connections_.empty(); }

  void drain() override {
    error_code ignored;
    acceptor_.close(ignored);
    for (const auto& connection : Connections(connections_)) connection->drain();
  }

  void close_connections() override {
    for (const auto& connection : Connections(connections_)) connection->close();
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
        auto connection = std::make_shared<Connection>(std::move(socket), loop_, handler_,
                                                       connections_, ++accepted_);
        connections_.insert(connection);
        connection->start();
      }
      accept();
    });
  }

  /// A newcomer takes the place of the oldest connection that nothing has got into, and else of
  /// the longest known one that waits for a request. Gives false if there is no room at all.
  bool make_room() {
    const auto oldest = [&](auto&& can_go) {
      Connection* found = nullptr;
      for (const auto& connection : connections_) {
        if (can_go(*connection) && (!found || connection->number() < found->number())) {
          found = connection.get();
        }
      }
      return found;
    };
    const auto is_stranger = [](const Connection& connection) { return !connection.is_trusted(); };
    const std::size_t strangers = std::ranges::count_if(
        connections_, [&](const auto& connection) { return is_stranger(*connection); });
    Connection* going = nullptr;
    if (strangers >= room_.strangers || connections_.size() >= room_.connections) {
      going = oldest(is_stranger);
    }
    if (!going && connections_.size() >= room_.connections) {
      going = oldest([](const Connection& connection) { return connection.is_idle(); });
    }
    if (going) going->close();
    return connections_.size() < room_.connections;
  }

  EventLoop& loop_;
  Handler& handler_;
  const Room room_;
  tcp::acceptor acceptor_;
  tcp::endpoint bound_;
  EventLoop::Timer retry_;
  Connections connections_;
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
