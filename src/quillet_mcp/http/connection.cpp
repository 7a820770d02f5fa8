// How one connection reads requests, hands them to the handler and writes their answers, within
// the bounds that the listener promises: the size of heads and bodies, the time a request may take,
// what is read ahead of an answer, and what one owner's connections may receive and hold unsent.
#include "quillet_mcp/http/connection.h"

#include <algorithm>
#include <cerrno>

#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

namespace quillet_mcp::http {
namespace {

namespace asio = boost::asio;
namespace wire = boost::beast::http;
using asio::ip::tcp;
using boost::system::error_code;
using namespace std::chrono_literals;

constexpr std::size_t body_limit = 4 * 1024 * 1024;
constexpr std::size_t header_limit = 32 * 1024;
/// For a chunk's size line, or the trailer at the end of a chunked body, longer than a head may be.
constexpr const char* kTooLongPastHead = "a chunk's line or the trailer is too large";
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

}  // namespace

class Connection::Answer final : public Exchange {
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

void Connection::ChunkLineCheck::operator()(std::uint64_t, boost::beast::string_view extensions,
                                            error_code& error) const {
  if (extensions.size() > header_limit) error = wire::error::header_limit;
}

void Connection::start() {
  error_code ignored;
  socket_.non_blocking(true, ignored);
  begin_request();
  read();
}

void Connection::drain() {
  draining_ = true;
  keep_alive_ = false;
  if (state_ != State::Answering && state_ != State::Flushing) close();
}

bool Connection::has_unsent() {
  int in_kernel = 0;
  return with_sender_ > 0 || outgoing_.size() > written_ ||
         (::ioctl(socket_.native_handle(), SIOCOUTQNSD, &in_kernel) == 0 && in_kernel > 0);
}

bool Connection::is_stalled() {
  int in_kernel = 0;
  if (::ioctl(socket_.native_handle(), SIOCOUTQ, &in_kernel) != 0) in_kernel = 0;
  const std::size_t left =
      with_sender_ + outgoing_.size() - written_ + static_cast<std::size_t>(std::max(in_kernel, 0));
  const auto before = std::exchange(left_at_last_look_, left);
  return left > 0 && before && left >= *before;
}

void Connection::cut() {
  error_code ignored;
  socket_.set_option(asio::socket_base::linger(true, 0), ignored);
  close();
}

void Connection::close() {
  if (std::exchange(state_, State::Closed) == State::Closed) return;
  const auto self = shared_from_this();
  crowd_.open.erase(self);
  give_back_body_room();
  count_unsent();
  crowd_.leave(std::exchange(owner_, {}));
  stop_counting_answer();
  timeout_.cancel();
  hangup_check_.cancel();
  error_code ignored;
  // The sender may be writing into the socket: until it says it is done, the descriptor can't go
  // to another connection.
  withdrawn_->store(true);
  if (with_sender_ > 0) {
    socket_.cancel(ignored);
  } else {
    socket_.close(ignored);
  }
  if (const auto answer = std::exchange(answer_, nullptr)) answer->lose_client();
}

void Connection::read() {
  if (std::exchange(reading_, true)) return;
  socket_.async_read_some(asio::buffer(scratch_),
                          [self = shared_from_this()](error_code error, std::size_t size) {
                            self->reading_ = false;
                            if (error == asio::error::eof) return self->end_of_input();
                            if (error) return self->close();
                            self->receive({self->scratch_.data(), size});
                          });
}

void Connection::receive(std::string_view bytes) {
  if (state_ != State::Lingering) input_.append(bytes);
  base::wipe(scratch_.data(), bytes.size());
  parse();
  // What the parser can't use yet: an endless line.
  if (input_.size() > body_limit + header_limit) close();
  read_on();
}

void Connection::end_of_input() {
  if (state_ == State::Lingering) return close();
  input_ended_ = true;
  parse();
  if (state_ == State::Closed) return;
  watch_for_reset();
  if (state_ == State::Answering) ask_whether_still_there();
}

void Connection::ask_whether_still_there() {
  if (!answer_begun_ && !std::exchange(asked_whether_there_, true)) {
    write("HTTP/1.1 100 Continue\r\n\r\n");
  }
}

void Connection::watch_for_reset() {
  if (std::exchange(watching_for_reset_, true)) return;
  socket_.async_wait(tcp::socket::wait_error, [self = shared_from_this()](error_code error) {
    if (!error) self->close();
  });
}

void Connection::read_on(bool now) {
  if (state_ == State::Closed || input_ended_) return;
  // A body waits in the socket until its head is let in.
  if (state_ == State::Checking && input_.size() >= header_limit) return;
  const bool answering = state_ == State::Answering || state_ == State::Flushing;
  if (answering && input_.size() >= most_held_back) return check_for_hangup();
  if (is_waiting_for_body_room()) return;
  if (answering && !now) return read_soon();
  read();
}

void Connection::read_soon() {
  if (reading_ || std::exchange(read_posted_, true)) return;
  asio::post(socket_.get_executor(), [self = shared_from_this()] {
    self->read_posted_ = false;
    self->read_on(true);
  });
}

bool Connection::is_waiting_for_body_room() const {
  return state_ == State::Receiving && parser_->is_header_done() && !parser_->is_done() &&
         body_room_ == 0;
}

bool Connection::take_body_room() {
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

void Connection::give_back_body_room() {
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

void Connection::check_for_hangup() {
  hangup_check_.start(hangup_check_interval, [this] {
    if (reading_ || state_ == State::Closed) return;
    pollfd watched{.fd = socket_.native_handle(), .events = POLLRDHUP};
    if (poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLERR)) != 0) return close();
    // Only the client's sending side is shut: it may still read, and what it sent whole before
    // is answered once reading goes on. Writing to it tells whether it is there.
    if ((watched.revents & POLLRDHUP) != 0) {
      watch_for_reset();
      if (state_ == State::Answering || is_waiting_for_body_room()) ask_whether_still_there();
    }
    check_for_hangup();
  });
}

void Connection::begin_request() {
  state_ = State::Receiving;
  answer_begun_ = false;
  asked_whether_there_ = false;
  parser_.emplace();
  parser_->header_limit(header_limit);
  parser_->on_chunk_header(chunk_line_check_);
  // The size a request declares is judged once it is let in, so that one without a valid token
  // is told that first, whatever its size.
  parser_->body_limit(boost::none);
  timeout_.start(request_timeout, [this] { refuse(408, "the request took too long to arrive"); });
}

void Connection::parse() {
  if (state_ == State::Idle && !input_.empty()) begin_request();
  while (state_ == State::Receiving && !input_.empty()) {
    const bool had_header = parser_->is_header_done();
    error_code error;
    input_.erase(0, parser_->put(asio::buffer(input_.view().data(), input_.size()), error));
    if (error == wire::error::need_more) {
      // Past the head, only a chunk's size line or the trailer at the body's end is held whole
      // before it is parsed, and those are bounded as a head is.
      if (parser_->is_header_done() && input_.size() > header_limit) {
        return refuse(431, kTooLongPastHead);
      }
      break;
    }
    if (error == wire::error::body_limit) return refuse(413, "the body is larger than 4 MiB");
    if (error == wire::error::header_limit) {
      return refuse(431,
                    parser_->is_header_done() ? kTooLongPastHead : "the headers are too large");
    }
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

void Connection::check_head() {
  state_ = State::Checking;
  head_fields_.clear();
  for (const auto& field : parser_->get()) head_fields_.push_back(&field);
  std::ranges::sort(head_fields_);
  Request head = head_of(parser_->get());
  handler_.admit(head, [self = weak_from_this()](Admission admission) {
    const auto connection = self.lock();
    if (!connection || connection->state_ != State::Checking) return;
    if (!admission) return connection->turn_away(std::move(admission).error());
    connection->let_in(*std::move(admission));
  });
}

void Connection::let_in(Entrant entrant) {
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

void Connection::receive_body() {
  if (!parser_->is_done() && !take_body_room()) return;
  if (boost::beast::iequals(parser_->get()["Expect"], "100-continue")) {
    write("HTTP/1.1 100 Continue\r\n\r\n");
  }
  parser_->is_done() ? dispatch() : parse();
  read_on();
}

void Connection::dispatch() {
  if (drop_trailer() > header_limit) return refuse(431, kTooLongPastHead);
  auto message = parser_->release();
  keep_alive_ = message.keep_alive();
  Request request = head_of(message);
  request.body = std::move(message.body());
  request.caller = std::exchange(caller_, {});

  timeout_.cancel();
  state_ = State::Answering;
  if (!std::exchange(counted_answering_, true)) ++crowd_.answering;
  give_back_body_room();
  const auto answer = answer_ = std::make_shared<Answer>(*this);
  handler_.handle(request, answer);
  if (input_ended_ && state_ == State::Answering) ask_whether_still_there();
}

std::size_t Connection::drop_trailer() {
  auto& fields = parser_->get();
  std::size_t dropped = 0;
  for (auto field = fields.begin(); field != fields.end();) {
    if (std::ranges::binary_search(head_fields_, &*field)) {
      ++field;
    } else {
      dropped += field->name_string().size() + field->value().size() + 4;
      field = fields.erase(field);
    }
  }
  return dropped;
}

void Connection::refuse(unsigned status, std::string reason) {
  turn_away({status, {{"Content-Type", "text/plain"}}, std::move(reason)});
}

void Connection::turn_away(const Response& response) {
  timeout_.cancel();
  keep_alive_ = false;
  state_ = State::Flushing;
  give_back_body_room();
  write_response(response);
  finish_soon();
}

void Connection::queue_head(unsigned status, const Headers& headers) {
  answer_begun_ = true;
  const std::string_view reason = wire::obsolete_reason(wire::int_to_status(status));
  outgoing_.append("HTTP/1.1 ").append(fmt::format_int(status).c_str()).append(" ");
  outgoing_.append(reason).append("\r\n");
  for (const auto& [name, value] : headers)
    outgoing_.append(name).append(": ").append(value) += "\r\n";
  if (!keep_alive_) outgoing_ += "Connection: close\r\n";
}

void Connection::write_response(const Response& response) {
  outgoing_.reserve(outgoing_.size() + response.body.size() + 256);
  queue_head(response.status, response.headers);
  outgoing_.append("Content-Length: ").append(fmt::format_int(response.body.size()).c_str());
  outgoing_.append("\r\n\r\n").append(response.body);
  write_out(crowd_.answering > 1 ? Writer::Sender : Writer::Loop);
}

void Connection::write(std::string_view bytes) {
  outgoing_ += bytes;
  write_out();
}

void Connection::count_unsent() {
  if (owner_.empty()) return;
  const std::size_t now = state_ == State::Closed ? 0 : with_sender_ + outgoing_.size() - written_;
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

void Connection::shed_slowest(Crowd& crowd, const std::string& owner) {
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

void Connection::write_out(Writer writer) {
  if (with_sender_ > 0) return count_unsent();
  if (writer == Writer::Sender && !waiting_for_room_ && state_ != State::Closed &&
      written_ < outgoing_.size()) {
    std::string bytes = std::exchange(outgoing_, {});
    bytes.erase(0, std::exchange(written_, 0));
    with_sender_ = bytes.size();
    count_unsent();
    return sender_.send(
        {.socket = socket_.native_handle(),
         .bytes = std::move(bytes),
         .withdrawn = withdrawn_,
         .home = socket_.get_executor(),
         .done = [self = shared_from_this()](std::string bytes, std::size_t sent, int error) {
           self->sent_aside(std::move(bytes), sent, error);
         }});
  }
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

void Connection::wait_for_room() {
  waiting_for_room_ = true;
  socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code error) {
    self->waiting_for_room_ = false;
    if (self->state_ == State::Closed) return;
    if (error) return self->close();
    self->write_out();
    self->finish_if_sent();
  });
}

void Connection::finish_soon() {
  asio::post(socket_.get_executor(), [self = shared_from_this()] { self->finish_if_sent(); });
}

void Connection::sent_aside(std::string bytes, std::size_t sent, int error) {
  with_sender_ = 0;
  if (state_ == State::Closed) {
    error_code ignored;
    socket_.close(ignored);
    return;
  }
  if (sent < bytes.size()) {
    outgoing_.insert(0, std::string_view(bytes).substr(sent));
    written_ = 0;
  }
  if (error == EAGAIN) {
    count_unsent();
    return wait_for_room();
  }
  if (error != 0) return close();
  write_out();
  finish_if_sent();
}

void Connection::stop_counting_answer() {
  if (std::exchange(counted_answering_, false)) --crowd_.answering;
}

void Connection::finish_if_sent() {
  if (state_ == State::Flushing && with_sender_ == 0 && written_ == outgoing_.size()) {
    after_answer();
  }
}

void Connection::after_answer() {
  stop_counting_answer();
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

}  // namespace quillet_mcp::http
