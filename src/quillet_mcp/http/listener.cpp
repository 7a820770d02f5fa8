#include "quillet_mcp/http/listener.h"

#include <array>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fcntl.h>
#include <fmt/format.h>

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

/// One client's socket. A read is pending at all times, also while a request is being answered:
/// that is how a client that goes away is noticed.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, EventLoop& loop, const Handler& handler, Connections& open)
      : socket_(std::move(socket)), handler_(handler), open_(open), timeout_(loop) {}

  void start() {
    begin_request();
    read();
  }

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
  enum class State { Idle, Receiving, Answering, Flushing, Lingering, Closed };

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
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code error, std::size_t size) {
                              if (error) return self->close();
                              self->receive({self->scratch_.data(), size});
                            });
  }

  void receive(std::string_view bytes) {
    if (state_ != State::Lingering) input_ += bytes;
    parse();
    // What the parser can't use yet: an endless line, or requests sent far ahead of their answers.
    if (input_.size() > body_limit + header_limit) close();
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
      if (parser_->is_done()) return dispatch();
      if (!had_header && boost::beast::iequals(parser_->get()["Expect"], "100-continue")) {
        write("HTTP/1.1 100 Continue\r\n\r\n");
      }
    }
  }

  void dispatch() {
    auto message = parser_->release();
    keep_alive_ = message.keep_alive();
    Request request{.method = message.method_string(),
                    .target = message.target(),
                    .body = std::move(message.body())};
    for (const auto& field : message)
      request.headers.emplace_back(field.name_string(), field.value());

    timeout_.cancel();
    state_ = State::Answering;
    const auto answer = answer_ = std::make_shared<Answer>(*this);
    handler_(request, answer);
  }

  void refuse(unsigned status, std::string reason) {
    timeout_.cancel();
    keep_alive_ = false;
    state_ = State::Flushing;
    write_response({status, {{"Content-Type", "text/plain"}}, std::move(reason)});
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
  }

  tcp::socket socket_;
  const Handler& handler_;
  Connections& open_;
  EventLoop::Timer timeout_;
  State state_ = State::Idle;
  bool keep_alive_ = false;
  bool draining_ = false;

  std::array<char, 16 * 1024> scratch_;
  std::string input_;
  std::optional<wire::request_parser<wire::string_body>> parser_;

  std::shared_ptr<Answer> answer_;
  std::string sending_;
  std::string queued_;
};

class TcpListener final : public Listener {
 public:
  TcpListener(EventLoop& loop, Handler handler)
      : loop_(loop), handler_(std::move(handler)), acceptor_(loop.context()), retry_(loop) {}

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
      close_on_exec(socket.native_handle());
      socket.set_option(tcp::no_delay(true), error);
      auto connection =
          std::make_shared<Connection>(std::move(socket), loop_, handler_, connections_);
      connections_.insert(connection);
      connection->start();
      accept();
    });
  }

  EventLoop& loop_;
  const Handler handler_;
  tcp::acceptor acceptor_;
  tcp::endpoint bound_;
  EventLoop::Timer retry_;
  Connections connections_;
};

}  // namespace

std::expected<std::unique_ptr<Listener>, std::string> Listener::open(EventLoop& loop,
                                                                     const std::string& address,
                                                                     std::uint16_t port,
                                                                     Handler handler) {
  auto listener = std::make_unique<TcpListener>(loop, std::move(handler));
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
