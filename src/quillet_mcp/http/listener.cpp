#include "quillet_mcp/http/listener.h"

#include <algorithm>
#include <array>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <fcntl.h>
#include <fmt/format.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>

#include "base/wiping_string.h"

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
/// What a connection keeps of the bytes sent behind a request that is being answered; the rest
/// waits in the socket.
constexpr std::size_t most_held_back = 64 * 1024;
/// What the bodies that one owner's connections are receiving may take together, by their declared
/// lengths: a body that would pass it waits, unread, until another has been taken in.
constexpr std::size_t most_receiving_per_owner = 64 * 1024 * 1024;
/// What the answers on one owner's connections may hold that their clients haven't taken yet:
/// past it, the connection that holds the most is closed, its answers with it. An answer takes
/// well under 1 MiB, and a batch's go as a stream, one by one.
constexpr std::size_t most_unsent_per_owner = 16 * 1024 * 1024;
/// How often a connection that has stopped reading looks for its client having hung up.
constexpr auto hangup_check_interval = 1s;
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

/// Zeroes what it frees, since a request's head carries its token.
template <class T>
struct WipingAllocator {
  using value_type = T;

  WipingAllocator() = default;
  template <class U>
  explicit WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* memory, std::size_t count) {
    base::wipe(memory, count * sizeof(T));
    std::allocator<T>().deallocate(memory, count);
  }

  template <class U>
  bool operator==(const WipingAllocator<U>&) const {
    return true;
  }
};

using Parser = wire::request_parser<wire::string_body, WipingAllocator<char>>;

class Connection;
using Connections = std::unordered_set<std::shared_ptr<Connection>>;

/// The open connections, how many of them each owner holds, and how much of their bodies.
struct Crowd {
  Connections open;
  std::unordered_map<std::string, std::size_t> held;
  std::size_t most_per_owner = 0;
  /// By owner: the room set aside for the bodies that its connections are receiving.
  std::unordered_map<std::string, std::size_t> receiving;
  /// By owner: connections whose bodies wait for room, in order.
  std::unordered_map<std::string, std::vector<std::weak_ptr<Connection>>> stalled;
  /// By owner: the bytes that its connections have to send and their clients haven't taken.
  std::unordered_map<std::string, std::size_t> unsent;

  std::size_t trusted() const {
    std::size_t count = 0;
    for (const auto& [owner, connections] : held) count += connections;
    return count;
  }

  void leave(const std::string& owner) {
    if (owner.empty()) return;
    const auto entry = held.find(owner);
    if (--entry->second == 0) held.erase(entry);
  }
};

/// Views of the message's head, which must outlive the request.
Request head_of(const Parser::value_type& message) {
  Request request{.method = message.method_string(), .target = message.target()};
  request.headers.reserve(std::distance(message.begin(), message.end()));
  for (const auto& field : message)
    request.headers.emplace_back(field.name_string(), field.value());
  return request;
}

/// Chunked, or a Content-Length. A request whose last transfer coding isn't chunked has no length
/// that it can be read by, and one with codings besides chunked can't be read at all.
bool has_known_framing(const Parser::value_type& message) {
  std::size_t codings = 0;
  bool chunked_only = true;
  for (const auto& field : message) {
    if (field.name() != wire::field::transfer_encoding) continue;
    std::string_view rest = field.value();
    while (!rest.empty()) {
      const std::size_t comma = std::min(rest.find(','), rest.size());
      std::string_view coding = rest.substr(0, comma);
      rest.remove_prefix(std::min(comma + 1, rest.size()));
      while (!coding.empty() && (coding.front() == ' ' || coding.front() == '\t'))
        coding.remove_prefix(1);
      while (!coding.empty() && (coding.back() == ' ' || coding.back() == '\t'))
        coding.remove_suffix(1);
      if (coding.empty()) continue;
      ++codings;
      chunked_only = chunked_only && boost::beast::iequals(coding, "chunked");
    }
  }
  return codings == 0 || (codings == 1 && chunked_only);
}

/// One client's socket. A read is pending at all times, also while a request is being answered
/// (from the loop's next turn on): that is how a client that goes away is noticed. Reading stops
/// while a request's head is being checked, once a little of its body has come, while a request is
/// answered, once 64 KiB have come behind it, and before a body for which its owner's connections
/// have no room; a hangup is then looked for every second. A client that shuts its sending side
/// has sent its last request, not gone: what it sent whole is answered, and whether it still reads
/// is learnt by writing to it, since a socket closed for good answers that with a reset.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(tcp::socket socket, EventLoop& loop, Handler& handler, Crowd& crowd,
             std::uint64_t number)
      : socket_(std::move(socket)),
        handler_(handler),
        crowd_(crowd),
        timeout_(loop),
        hangup_check_(loop),
        number_(number) {}

  void start() {
    error_code ignored;
    socket_.non_blocking(true, ignored);
    begin_request();
    read();
  }

  /// In the order of arrival.
  std::uint64_t number() const { return number_; }
  /// Whether a request of its own has been let in.
  bool is_trusted() const { return !owner_.empty(); }
  /// Whose request was let in last.
  const std::string& owner() const { return owner_; }
  bool is_idle() const { return state_ == State::Idle; }

  void drain() {
    draining_ = true;
    keep_alive_ = false;
    if (state_ != State::Answering && state_ != State::Flushing) close();
  }

  /// What it has to send that its client hasn't taken.
  std::size_t unsent() const { return counted_unsent_; }

  /// Whether anything it has written has yet to go out: bytes it holds, or bytes that the kernel
  /// holds because the client's window is shut.
  bool has_unsent() {
    int in_kernel = 0;
    return outgoing_.size() > written_ ||
           (::ioctl(socket_.native_handle(), SIOCOUTQNSD, &in_kernel) == 0 && in_kernel > 0);
  }

  /// Closes with a reset, so that the kernel drops what it holds too and the client gets nothing
  /// more of it than what it has already received.
  void cut() {
    error_code ignored;
    socket_.set_option(asio::socket_base::linger(true, 0), ignored);
    close();
  }

  void close() {
    if (std::exchange(state_, State::Closed) == State::Closed) return;
    const auto self = shared_from_this();
    crowd_.open.erase(self);
    give_back_body_room();
    count_unsent();
    crowd_.leave(std::exchange(owner_, {}));
    timeout_.cancel();
    hangup_check_.cancel();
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
      connection_->queue_head(200, headers);
      connection_->write("Transfer-Encoding: chunked\r\n\r\n");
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
        connection->finish_soon();
      }
    }

    Connection* connection_;
  };

  void read() {
    if (std::exchange(reading_, true)) return;
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](error_code error, std::size_t size) {
                              self->reading_ = false;
                              if (error == asio::error::eof) return self->end_of_input();
                              if (error) return self->close();
                              self->receive({self->scratch_.data(), size});
                            });
  }

  void receive(std::string_view bytes) {
    if (state_ != State::Lingering) input_.append(bytes);
    base::wipe(scratch_.data(), bytes.size());
    parse();
    // What the parser can't use yet: an endless line.
    if (input_.size() > body_limit + header_limit) close();
    read_on();
  }

  /// The client sends no more. A request that it sent whole is answered, and one it cut short is
  /// dropped with the connection.
  void end_of_input() {
    if (state_ == State::Lingering) return close();
    input_ended_ = true;
    parse();
    if (state_ == State::Closed) return;
    watch_for_reset();
    if (state_ == State::Answering) ask_whether_still_there();
  }

  /// A client whose socket is closed for good answers what it is sent with a reset, which ends
  /// the connection and the call behind it. An interim response asks, where the answer itself
  /// hasn't begun: every client reads and skips those.
  void ask_whether_still_there() {
    if (!answer_begun_) write("HTTP/1.1 100 Continue\r\n\r\n");
  }

  void watch_for_reset() {
    socket_.async_wait(tcp::socket::wait_error, [self = shared_from_this()](error_code error) {
      if (!error) self->close();
    });
  }

  /// Reads more, unless what waits to be parsed has reached its bound; while a request is being
  /// answered, from the loop's next turn on (`read_soon`).
  void read_on(bool now = false) {
    if (state_ == State::Closed || input_ended_) return;
    // A body waits in the socket until its head is let in.
    if (state_ == State::Checking && input_.size() >= header_limit) return;
    const bool answering = state_ == State::Answering || state_ == State::Flushing;
    if (answering && input_.size() >= most_held_back) return check_for_hangup();
    if (is_waiting_for_body_room()) return;
    if (answering && !now) return read_soon();
    read();
  }

  /// Once the loop turns: a request just taken in may be answered by work that the loop lends
  /// its own thread straight after this event, and the look at the socket, which finds nothing
  /// yet, then comes after the answer instead of before it.
  void read_soon() {
    if (reading_ || std::exchange(read_posted_, true)) return;
    asio::post(socket_.get_executor(), [self = shared_from_this()] {
      self->read_posted_ = false;
      self->read_on(true);
    });
  }

  bool is_waiting_for_body_room() const {
    return state_ == State::Receiving && parser_->is_header_done() && !parser_->is_done() &&
           body_room_ == 0;
  }

  /// Sets aside room for the body that is to come among its owner's, or waits for it.
  bool take_body_room() {
    const std::size_t size = parser_->content_length().value_or(body_limit);
    std::size_t& receiving = crowd_.receiving[owner_];
    if (receiving > 0 && receiving + size > most_receiving_per_owner) {
      crowd_.stalled[owner_].push_back(weak_from_this());
      check_for_hangup();
      return false;
    }
    receiving += size;
    body_room_ = size;
    return true;
  }

  /// Once the body is in, or won't be: the owner's next waiting bodies may come.
  void give_back_body_room() {
    if (body_room_ == 0) return;
    const auto receiving = crowd_.receiving.find(owner_);
    receiving->second -= std::exchange(body_room_, 0);
    if (receiving->second == 0) crowd_.receiving.erase(receiving);
    auto stalled = crowd_.stalled.extract(owner_);
    if (stalled.empty()) return;
    // Later, so that a body that is all in already doesn't end here, inside another connection.
    asio::post(socket_.get_executor(), [stalled = std::move(stalled.mapped())] {
      for (const auto& waiting : stalled) {
        const auto connection = waiting.lock();
        if (connection && connection->is_waiting_for_body_room()) connection->receive_body();
      }
    });
  }

  /// Without reading, which would take in what the client sent ahead.
  void check_for_hangup() {
    hangup_check_.start(hangup_check_interval, [this] {
      if (reading_ || state_ == State::Closed) return;
      pollfd watched{.fd = socket_.native_handle(), .events = POLLRDHUP};
      if (poll(&watched, 1, 0) > 0 && (watched.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
        return close();
      }
      check_for_hangup();
    });
  }

  void begin_request() {
    state_ = State::Receiving;
    parser_.emplace();
    parser_->header_limit(header_limit);
    // The size a request declares is judged once it is let in, so that one without a valid token
    // is told that first, whatever its size.
    parser_->body_limit(boost::none);
    timeout_.start(request_timeout, [this] { refuse(408, "the request took too long to arrive"); });
  }

  void parse() {
    if (state_ == State::Idle && !input_.empty()) begin_request();
    while (state_ == State::Receiving && !input_.empty()) {
      const bool had_header = parser_->is_header_done();
      error_code error;
      input_.erase(0, parser_->put(asio::buffer(input_.view().data(), input_.size()), error));
      if (error == wire::error::need_more) break;
      if (error == wire::error::body_limit) return refuse(413, "the body is larger than 4 MiB");
      if (error == wire::error::header_limit) return refuse(431, "the headers are too large");
      if (error) return refuse(400, "malformed HTTP: " + error.message());
      if (!had_header && parser_->is_header_done()) {
        if (!has_known_framing(parser_->get())) {
          return refuse(400, "malformed HTTP: chunked must be the one transfer coding");
        }
        return check_head();
      }
      if (parser_->is_done()) return dispatch();
    }
    // Nothing more will come to make a request of what is left.
    if (input_ended_ && (state_ == State::Idle || state_ == State::Receiving)) close();
  }

  void check_head() {
    state_ = State::Checking;
    Request head = head_of(parser_->get());
    handler_.admit(head, [self = weak_from_this()](Admission admission) {
      const auto connection = self.lock();
      if (!connection || connection->state_ != State::Checking) return;
      if (!admission) return connection->turn_away(std::move(admission).error());
      connection->let_in(*std::move(admission));
    });
  }

  void let_in(Entrant entrant) {
    if (entrant.owner != owner_) {
      std::size_t& held = crowd_.held[entrant.owner];
      if (held >= crowd_.most_per_owner) {
        if (held == 0) crowd_.held.erase(entrant.owner);
        return refuse(503, "this agent has as many connections open as it may have");
      }
      ++held;
      crowd_.leave(std::exchange(owner_, std::move(entrant.owner)));
    }
    caller_ = std::move(entrant.caller);
    if (parser_->content_length().value_or(0) > body_limit)
      return refuse(413, "the body is larger than 4 MiB");
    parser_->body_limit(body_limit);
    state_ = State::Receiving;
    receive_body();
  }

  void receive_body() {
    if (!parser_->is_done() && !take_body_room()) return;
    if (boost::beast::iequals(parser_->get()["Expect"], "100-continue")) {
      write("HTTP/1.1 100 Continue\r\n\r\n");
    }
    parser_->is_done() ? dispatch() : parse();
    read_on();
  }

  void dispatch() {
    auto message = parser_->release();
    keep_alive_ = message.keep_alive();
    Request request = head_of(message);
    request.body = std::move(message.body());
    request.caller = std::exchange(caller_, {});

    timeout_.cancel();
    state_ = State::Answering;
    answer_begun_ = false;
    give_back_body_room();
    const auto answer = answer_ = std::make_shared<Answer>(*this);
    handler_.handle(request, answer);
    if (input_ended_ && state_ == State::Answering) ask_whether_still_there();
  }

  void refuse(unsigned status, std::string reason) {
    turn_away({status, {{"Content-Type", "text/plain"}}, std::move(reason)});
  }

  /// Answers and closes, whatever else the client has sent or is sending.
  void turn_away(const Response& response) {
    timeout_.cancel();
    keep_alive_ = false;
    state_ = State::Flushing;
    give_back_body_room();
    write_response(response);
    finish_soon();
  }

  /// Without the empty line that ends it.
  void queue_head(unsigned status, const Headers& headers) {
    answer_begun_ = true;
    const std::string_view reason = wire::obsolete_reason(wire::int_to_status(status));
    outgoing_.append("HTTP/1.1 ").append(fmt::format_int(status).c_str()).append(" ");
    outgoing_.append(reason).append("\r\n");
    for (const auto& [name, value] : headers)
      outgoing_.append(name).append(": ").append(value) += "\r\n";
    if (!keep_alive_) outgoing_ += "Connection: close\r\n";
  }

  void write_response(const Response& response) {
    outgoing_.reserve(outgoing_.size() + response.body.size() + 256);
    queue_head(response.status, response.headers);
    outgoing_.append("Content-Length: ").append(fmt::format_int(response.body.size()).c_str());
    outgoing_.append("\r\n\r\n").append(response.body);
    write_out();
  }

  void write(std::string_view bytes) {
    outgoing_ += bytes;
    write_out();
  }

  /// Brings its owner's count of unsent bytes up to date, and sheds the owner's slowest reader
  /// once the count passes its bound.
  void count_unsent() {
    if (owner_.empty()) return;
    const std::size_t now = state_ == State::Closed ? 0 : outgoing_.size() - written_;
    std::size_t& total = crowd_.unsent[owner_];
    total = total - counted_unsent_ + now;
    counted_unsent_ = now;
    if (total == 0) {
      crowd_.unsent.erase(owner_);
    } else if (total > most_unsent_per_owner) {
      // Later, so that no answer being written is closed under it.
      asio::post(socket_.get_executor(), [self = weak_from_this(), owner = owner_] {
        if (const auto connection = self.lock()) shed_slowest(connection->crowd_, owner);
      });
    }
  }

  static void shed_slowest(Crowd& crowd, const std::string& owner) {
    while (true) {
      const auto total = crowd.unsent.find(owner);
      if (total == crowd.unsent.end() || total->second <= most_unsent_per_owner) return;
      Connection* slowest = nullptr;
      for (const auto& connection : crowd.open) {
        if (connection->owner_ == owner && (!slowest || connection->unsent() > slowest->unsent()))
          slowest = connection.get();
      }
      if (!slowest || slowest->unsent() == 0) return;
      slowest->close();
    }
  }

  /// Hands the kernel what it takes at once, so that what the connection holds is exactly what
  /// has yet to go, and waits for room for the rest. A failure closes the connection later, never
  /// under the answer being written.
  void write_out() {
    while (!waiting_for_room_ && written_ < outgoing_.size() && state_ != State::Closed) {
      error_code error;
      const std::string_view rest = std::string_view(outgoing_).substr(written_);
      written_ += socket_.write_some(asio::buffer(rest.data(), rest.size()), error);
      if (error == asio::error::would_block || error == asio::error::try_again) {
        wait_for_room();
      } else if (error) {
        asio::post(socket_.get_executor(), [self = shared_from_this()] { self->close(); });
        break;
      }
    }
    if (written_ == outgoing_.size()) {
      outgoing_.clear();
      written_ = 0;
    } else if (written_ > outgoing_.size() / 2) {
      outgoing_.erase(0, std::exchange(written_, 0));
    }
    count_unsent();
  }

  void wait_for_room() {
    waiting_for_room_ = true;
    socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code error) {
      self->waiting_for_room_ = false;
      if (self->state_ == State::Closed) return;
      if (error) return self->close();
      self->write_out();
      self->finish_if_sent();
    });
  }

  /// Once the loop turns, so that the next request is never taken in under the answer that ended.
  void finish_soon() {
    asio::post(socket_.get_executor(), [self = shared_from_this()] { self->finish_if_sent(); });
  }

  void finish_if_sent() {
    if (state_ == State::Flushing && written_ == outgoing_.size()) after_answer();
  }

  void after_answer() {
    if (draining_) return close();
    if (input_ended_) {
      // Answers what came whole before the end of input, then closes.
      state_ = State::Idle;
      if (keep_alive_) parse();
      if (state_ == State::Idle) close();
      return;
    }
    state_ = keep_alive_ ? State::Idle : State::Lingering;
    timeout_.start(keep_alive_ ? EventLoop::Duration(idle_timeout) : linger_timeout,
                   [this] { close(); });
    if (keep_alive_) {
      parse();
      return read_on();
    }
    // Closing with input unread would reset the connection, and the client could lose the answer.
    error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_send, ignored);
    input_.clear();
    read();
  }

  tcp::socket socket_;
  Handler& handler_;
  Crowd& crowd_;
  EventLoop::Timer timeout_;
  EventLoop::Timer hangup_check_;
  const std::uint64_t number_;
  State state_ = State::Idle;
  bool keep_alive_ = false;
  bool draining_ = false;
  bool reading_ = false;
  bool read_posted_ = false;
  /// The client has shut its sending side.
  bool input_ended_ = false;
  /// The head of the answer to the request being answered has been queued.
  bool answer_begun_ = false;
  std::string owner_;
  /// Set aside among the owner's for the body being received.
  std::size_t body_room_ = 0;
  /// What it counts among its owner's unsent bytes.
  std::size_t counted_unsent_ = 0;
  Caller caller_;

  std::array<char, 16 * 1024> scratch_;
  base::WipingString input_;
  std::optional<Parser> parser_;

  std::shared_ptr<Answer> answer_;
  /// What it has to send, of which the first `written_` bytes have gone to the kernel.
  std::string outgoing_;
  std::size_t written_ = 0;
  bool waiting_for_room_ = false;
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
        auto connection =
            std::make_shared<Connection>(std::move(socket), loop_, handler_, crowd_, ++accepted_);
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
