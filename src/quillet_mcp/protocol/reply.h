#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/http/exchange.h"

namespace quillet_mcp::protocol {

/// Carries messages back over one HTTP exchange. Answers that are ready soon go as plain JSON; the
/// first notification, a wait of two seconds, or a batch's answers passing 64 KiB while others are
/// still to come, turns it into an event stream with keep-alives.
class Reply {
 public:
  /// It ends with the last of `expected` answers.
  Reply(EventLoop& loop, std::shared_ptr<http::Exchange> exchange, std::size_t expected,
        bool is_batch);
  /// Ends a stream that is still open.
  ~Reply();

  /// The answer to the request whose id, as JSON text, is `id`.
  void answer(std::string_view id, std::string message);
  /// Counts an answer that isn't sent, as to a request that its client cancelled. If none of the
  /// exchange's answers is sent, it ends as an empty event stream.
  void withhold();
  void notify(std::string_view message);
  /// Once the token that asked has been revoked: the answers it holds back, for a batch whose other
  /// answers are still to come, say only that.
  void revoke();
  /// Begins the stream if need be, and sends a comment now and every two seconds.
  void keep_alive();

 private:
  void begin_stream();
  void count_answer();

  std::shared_ptr<http::Exchange> exchange_;
  std::size_t expected_;
  bool is_batch_;
  bool streaming_ = false;
  struct Held {
    std::string id;
    std::string message;
  };
  std::vector<Held> held_answers_;
  std::size_t held_bytes_ = 0;
  EventLoop::Timer keep_alive_timer_;
};

http::Response json_response(unsigned status, std::string body);

}  // namespace quillet_mcp::protocol
