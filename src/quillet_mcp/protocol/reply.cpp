/*
 * Gathers the answers to one HTTP exchange and sends them either as one JSON body, when the last
 * is counted, or as server-sent events once begin_stream has run. Answers, sent or withheld, pass
 * through count_answer, which ends the exchange when expected_ reaches zero. held_answers_ fills
 * only while streaming_ is false, and the switch to a stream flushes it in order.
 */
#include "quillet_mcp/protocol/reply.h"

#include <ranges>
#include <utility>

#include <fmt/format.h>

#include "quillet_mcp/protocol/json_rpc.h"

namespace quillet_mcp::protocol {
namespace {

constexpr std::chrono::seconds keep_alive_interval{2};
/// What a batch's answers may take while they wait for each other; past it they go as a stream, as
/// they come, so that what a client doesn't read is held only where its connection counts it.
constexpr std::size_t most_held = 64 * 1024;

std::string event(std::string_view message) {
  return fmt::format("data: {}\n\n", message);
}

}  // namespace

Reply::Reply(EventLoop& loop, std::shared_ptr<http::Exchange> exchange, std::size_t expected,
             bool is_batch)
    : exchange_(std::move(exchange)),
      expected_(expected),
      is_batch_(is_batch),
      keep_alive_timer_(loop) {
  keep_alive_timer_.start(keep_alive_interval, [this] { keep_alive(); });
}

Reply::~Reply() {
  if (streaming_) exchange_->end_stream();
}

void Reply::answer(std::string_view id, std::string message) {
  if (streaming_) {
    exchange_->send(event(message));
  } else {
    held_bytes_ += message.size();
    held_answers_.push_back({std::string(id), std::move(message)});
    // This answer is not yet counted, so more than one expected means that others are to come. A
    // lone answer stays plain JSON, however large.
    if (held_bytes_ > most_held && expected_ > 1) begin_stream();
  }
  count_answer();
}

void Reply::revoke() {
  for (Held& held : held_answers_) {
    held.message = error_message(
        held.id,
        {RpcError::Code::InvalidRequest, "not answered: the developer revoked this agent's token"});
  }
}

void Reply::withhold() {
  count_answer();
}

void Reply::count_answer() {
  if (--expected_ > 0) return;

  // Without this, a keep-alive could still be sent after the exchange has ended.
  keep_alive_timer_.cancel();
  // Everything was withheld, so there is no message to make a body of.
  if (held_answers_.empty()) begin_stream();
  if (streaming_) return exchange_->end_stream();
  // The view reads held_answers_ lazily, so the body must be built before they are cleared.
  const auto messages = held_answers_ | std::views::transform(&Held::message);
  std::string body = is_batch_ ? fmt::format("[{}]", fmt::join(messages, ","))
                               : std::move(held_answers_.front().message);
  held_answers_.clear();
  exchange_->respond(json_response(200, std::move(body)));
}

void Reply::notify(std::string_view message) {
  begin_stream();
  exchange_->send(event(message));
}

void Reply::keep_alive() {
  begin_stream();
  exchange_->send(":\n\n");
  keep_alive_timer_.start(keep_alive_interval, [this] { keep_alive(); });
}

void Reply::begin_stream() {
  // The first call alone gets past this, so the headers go out once.
  if (std::exchange(streaming_, true)) return;
  exchange_->begin_stream({{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
  for (const Held& held : std::exchange(held_answers_, {})) exchange_->send(event(held.message));
}

http::Response json_response(unsigned status, std::string body) {
  return {status, {{"Content-Type", "application/json"}}, std::move(body)};
}

}  // namespace quillet_mcp::protocol
