// One client's connection to the listener: its requests as they come in, and its answers on the
// way out. It belongs to the event loop's thread, as do the crowd of connections that it counts
// itself among and what the crowd keeps by owner.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>

#include "base/wiping_string.h"
#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/http/exchange.h"
#include "quillet_mcp/http/sender.h"

namespace quillet_mcp::http {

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

using Parser =
    boost::beast::http::request_parser<boost::beast::http::string_body, WipingAllocator<char>>;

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
  /// Connections with a request being answered. While others wait for theirs too, an answer goes
  /// out through the sender, and the loop's thread meanwhile reads and hands on other requests.
  std::size_t answering = 0;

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

/// One client's socket. A read is pending at all times, also while a request is being answered
/// (from the loop's next turn on): that is how a client that goes away is noticed. Reading stops
/// while a request's head is being checked, once a little of its body has come, while a request is
/// answered, once 64 KiB have come behind it, and before a body for which its owner's connections
/// have no room; a hangup is then looked for every second. A client that shuts its sending side
/// has sent its last request, not gone: what it sent whole is answered, and whether it still reads
/// is learnt by writing to it, since a socket closed for good answers that with a reset.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(boost::asio::ip::tcp::socket socket, EventLoop& loop, Handler& handler, Crowd& crowd,
             Sender& sender, std::uint64_t number)
      : socket_(std::move(socket)),
        handler_(handler),
        crowd_(crowd),
        sender_(sender),
        timeout_(loop),
        hangup_check_(loop),
        number_(number) {}

  void start();

  /// In the order of arrival.
  std::uint64_t number() const { return number_; }
  /// Whether a request of its own has been let in.
  bool is_trusted() const { return !owner_.empty(); }
  /// Whose request was let in last.
  const std::string& owner() const { return owner_; }
  bool is_idle() const { return state_ == State::Idle; }

  void drain();

  /// What it has to send that its client hasn't taken.
  std::size_t unsent() const { return counted_unsent_; }

  /// Whether anything it has written has yet to go out: bytes it holds, or bytes that the kernel
  /// holds because the client's window is shut.
  bool has_unsent();

  /// Whether it has bytes to send, and no fewer of them than at the last look: its client has
  /// stopped taking them.
  bool is_stalled();

  /// Closes with a reset, so that the kernel drops what it holds too and the client gets nothing
  /// more of it than what it has already received.
  void cut();

  void close();

 private:
  enum class State { Idle, Receiving, Checking, Answering, Flushing, Lingering, Closed };
  /// Where bytes are handed to the kernel: on the loop's thread, or by the sender.
  enum class Writer { Loop, Sender };

  class Answer;

  void read();
  void receive(std::string_view bytes);

  /// The client sends no more. A request that it sent whole is answered, and one it cut short is
  /// dropped with the connection.
  void end_of_input();

  /// A client whose socket is closed for good answers what it is sent with a reset, which ends
  /// the connection and the call behind it. An interim response asks, where the answer itself
  /// hasn't begun: every client reads and skips those.
  void ask_whether_still_there();

  void watch_for_reset();

  /// Reads more, unless what waits to be parsed has reached its bound; while a request is being
  /// answered, from the loop's next turn on (`read_soon`).
  void read_on(bool now = false);

  /// Once the loop turns: a request just taken in may be answered by work that the loop lends
  /// its own thread straight after this event, and the look at the socket, which finds nothing
  /// yet, then comes after the answer instead of before it.
  void read_soon();

  bool is_waiting_for_body_room() const;

  /// Sets aside room for the body that is to come among its owner's, or waits for it.
  bool take_body_room();

  /// Once the body is in, or won't be: the owner's next waiting bodies may come.
  void give_back_body_room();

  /// Without reading, which would take in what the client sent ahead. A client whose sending
  /// side is shut hasn't gone for that: it is asked, by writing to it, as after end of input.
  void check_for_hangup();

  void begin_request();
  void parse();
  void check_head();
  void let_in(Entrant entrant);
  void receive_body();
  /// Only the head was checked, and nothing in a trailer is needed, so its fields go. Gives their
  /// size.
  std::size_t drop_trailer();
  void dispatch();
  void refuse(unsigned status, std::string reason);

  /// Answers and closes, whatever else the client has sent or is sending.
  void turn_away(const Response& response);

  /// Without the empty line that ends it.
  void queue_head(unsigned status, const Headers& headers);

  void write_response(const Response& response);
  void write(std::string_view bytes);

  /// Brings its owner's count of unsent bytes up to date, and sheds the owner's slowest reader
  /// once the count passes its bound.
  void count_unsent();

  static void shed_slowest(Crowd& crowd, const std::string& owner);

  /// Hands the kernel what it takes at once, so that what the connection holds is exactly what
  /// has yet to go, and waits for room for the rest. A failure closes the connection later, never
  /// under the answer being written. While the sender writes, what comes waits behind it.
  void write_out(Writer writer = Writer::Loop);
  void wait_for_room();
  /// What the sender wrote of `bytes`: the rest comes first of what is left to send.
  void sent_aside(std::string bytes, std::size_t sent, int error);
  void stop_counting_answer();

  /// Once the loop turns, so that the next request is never taken in under the answer that ended.
  void finish_soon();

  void finish_if_sent();
  void after_answer();

  boost::asio::ip::tcp::socket socket_;
  Handler& handler_;
  Crowd& crowd_;
  Sender& sender_;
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
  /// An interim response has asked, during this answer, whether the client is still there.
  bool asked_whether_there_ = false;
  bool watching_for_reset_ = false;
  /// The head of the answer to the request being answered has been queued.
  bool answer_begun_ = false;
  std::string owner_;
  /// Where the fields of the request's head lie, in order of address: the parser files those of a
  /// chunked body's trailer among them.
  std::vector<const void*> head_fields_;
  /// Set aside among the owner's for the body being received.
  std::size_t body_room_ = 0;
  /// What it counts among its owner's unsent bytes.
  std::size_t counted_unsent_ = 0;
  Caller caller_;

  /// Refuses a chunk whose extensions pass the head's limit, however they arrive.
  struct ChunkLineCheck {
    void operator()(std::uint64_t size, boost::beast::string_view extensions,
                    boost::system::error_code& error) const;
  };
  ChunkLineCheck chunk_line_check_;

  std::array<char, 16 * 1024> scratch_;
  base::WipingString input_;
  std::optional<Parser> parser_;

  std::shared_ptr<Answer> answer_;
  /// What it has to send, of which the first `written_` bytes have gone to the kernel.
  std::string outgoing_;
  std::size_t written_ = 0;
  bool waiting_for_room_ = false;
  /// What the sender has been given to write and hasn't said it wrote. Until it says so, the
  /// socket stays open, closed or not.
  std::size_t with_sender_ = 0;
  const std::shared_ptr<std::atomic<bool>> withdrawn_ = std::make_shared<std::atomic<bool>>(false);
  /// Whether it counts among the crowd's connections that are answering.
  bool counted_answering_ = false;
  /// What it had left to send, its own and the kernel's, at the last look for a stall.
  std::optional<std::size_t> left_at_last_look_;
};

}  // namespace quillet_mcp::http
