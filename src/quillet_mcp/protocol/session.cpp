/*
 * Runs one client's conversation over its POSTs and an optional listening stream. receive gives a
 * POST's messages one shared Reply; answer settles a message on the spot or passes it to
 * call_tool, and a started call later sends its result through that Reply. Calls in flight sit in
 * calls_ under their id text, which is how duplicates are refused and cancellations find their
 * target.
 */
#include "quillet_mcp/protocol/session.h"

#include <algorithm>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/debug_quoted.h"
#include "base/fatal.h"
#include "base/try.h"
#include "base/utf8.h"
#include "quillet_core/json_text.h"

namespace quillet_mcp::protocol {
namespace {

using Code = RpcError::Code;

/// Written in one buffer: the text may be the 200 KB of an answer.
std::string tool_result_message(std::string_view id, const ToolResult& result) {
  std::string json;
  json.reserve(result.text.size() + result.text.size() / 8 + 128);
  json.append(R"({"id":)").append(id).append(R"(,"jsonrpc":"2.0","result":{"content":[{"text":)");
  quillet_core::append_json_string(json, result.text);
  json += R"(,"type":"text"}],"isError":)";
  json += result.is_error ? "true}}" : "false}}";
  return json;
}

std::string progress_message(const Json& token, std::uint64_t progress, std::string_view message) {
  const Json params{{"message", message}, {"progress", progress}, {"progressToken", token}};
  return Json{{"jsonrpc", "2.0"}, {"method", "notifications/progress"}, {"params", params}}.dump();
}

// receive both counts and dispatches by this test, so the Reply expects exactly as many answers as
// there are messages handed to answer(). Invalid messages count, since they are answered with an
// error.
bool needs_answer(const Message& message) {
  return message.kind == Message::Kind::Request || message.kind == Message::Kind::Invalid;
}

}  // namespace

Session::Session(EventLoop& loop, ToolHost& tools, quillet_core::store::AgentToken owner,
                 std::string_view version)
    : loop_(loop),
      tools_(tools),
      owner_(std::move(owner)),
      version_(version),
      last_used_(loop.now()) {}

EventLoop::Time Session::last_active() const {
  return stream_ || !calls_.empty() ? loop_.now() : last_used_;
}

void Session::receive(std::span<const Message> messages, bool is_batch,
                      std::shared_ptr<http::Exchange> exchange) {
  last_used_ = loop_.now();
  const std::size_t expected = std::ranges::count_if(messages, needs_answer);
  const auto reply = std::make_shared<Reply>(loop_, exchange, expected, is_batch);
  // Finished replies are dropped here, so the list doesn't grow with every POST.
  std::erase_if(replies_, [](const std::weak_ptr<Reply>& open) { return open.expired(); });
  if (expected > 0) replies_.push_back(reply);
  Requests started;
  for (const Message& message : messages) {
    if (needs_answer(message)) answer(message, reply, started);
    if (message.kind == Message::Kind::Notification) take_notification(message);
  }
  if (expected == 0) return exchange->respond({.status = 202});

  // The pointers are weak because a call's answer function holds the Reply, which holds this
  // exchange; strong ones would close that ring. A call that is already gone fails to lock and is
  // skipped.
  exchange->on_client_gone = [started = std::move(started)] {
    for (const auto& call : started) {
      if (const auto request = call.lock()) request->cancel(Cancellation::ByAgent);
    }
  };
}

void Session::answer(const Message& request, const std::shared_ptr<Reply>& reply,
                     Requests& started) {
  const auto refuse = [&](const RpcError& error) {
    reply->answer(request.id, error_message(request.id, error));
  };
  if (request.kind == Message::Kind::Invalid) {
    refuse({Code::InvalidRequest, std::string(request.problem)});
  } else if (request.method == "ping") {
    reply->answer(request.id, result_message(request.id, "{}"));
  } else if (request.method == "tools/list") {
    reply->answer(request.id, result_message(request.id, tools_.tool_list().dump()));
  } else if (request.method != "tools/call") {
    // The name comes from the client and may be long, so only its beginning is repeated.
    refuse({Code::MethodNotFound,
            "unknown method " + base::debug_quoted(base::utf8::prefix(request.method, 100))});
  } else if (const auto call = call_tool(request, reply)) {
    started.push_back(*call);
  } else {
    refuse(call.error());
  }
}

std::expected<std::shared_ptr<ToolRequest>, RpcError> Session::call_tool(
    const Message& request, const std::shared_ptr<Reply>& reply) {
  const Json& name = member(request.params, "name");
  if (!name.is_string()) return std::unexpected(RpcError{Code::InvalidParams, "no tool is named"});
  // The id is the key in calls_, so a second call under it could not be told from the first. It is
  // free again once the first is answered.
  if (calls_.contains(request.id)) {
    return std::unexpected(RpcError{Code::InvalidRequest, "this request id is still in use"});
  }

  const auto call = std::make_shared<ToolRequest>();
  call->agent = owner_.name;
  call->token = owner_.id;
  call->session = this;
  // Holding `self` and `reply` keeps both alive while the call runs. The extracted node keeps the
  // request itself alive to the end of this function.
  call->answer = [self = shared_from_this(), reply, id = request.id](const ToolResult& result) {
    auto finished = self->calls_.extract(id);
    base::require(!finished.empty(), "a tool call was answered twice");
    // Progress reported after this would reach a Reply that may have ended; emptying the function
    // also lets go of its hold on that Reply.
    finished.mapped()->report_progress = nullptr;
    self->last_used_ = self->loop_.now();
    // A request that its client cancelled, or left, gets no answer.
    if (finished.mapped()->cancellation == Cancellation::ByAgent) return reply->withhold();
    reply->answer(id, tool_result_message(id, result));
  };
  const Json& token = member(member(request.params, "_meta"), "progressToken");
  if (token.is_string() || token.is_number()) {
    if (token.dump().size() > kMostIdBytes) {
      return std::unexpected(RpcError{Code::InvalidParams, "a progressToken takes at most 4 KiB"});
    }
    // The token is copied, since the document it was parsed into need not last as long as the
    // call.
    call->report_progress = [reply, token](std::uint64_t progress, std::string_view message) {
      reply->notify(progress_message(token, progress, message));
    };
  }
  // An error returns from here before the call is entered in calls_, and answer() then sends the
  // refusal. The tool must not answer from inside call(), as the entry that the answer function
  // extracts isn't there yet.
  TRY(tools_.call(name.get_ref<const std::string&>(), member(request.params, "arguments"), call));
  calls_.emplace(request.id, call);
  return call;
}

void Session::take_notification(const Message& notification) {
  if (notification.method != "notifications/cancelled") return;
  // Passing through id_text gives the same text as the keys have. A missing requestId gives
  // "null", which is no call's key, and an unknown or finished one is ignored too.
  const auto call = calls_.find(id_text(member(notification.params, "requestId")));
  if (call != calls_.end()) call->second->cancel(Cancellation::ByAgent);
}

void Session::listen(std::shared_ptr<http::Exchange> exchange) {
  exchange->on_client_gone = [this] {
    // From here on the open stream no longer makes last_active() say now, so the idle time starts
    // at this moment.
    last_used_ = loop_.now();
    stream_ = nullptr;
  };
  // It expects no answers, so no count ends it. Replacing an earlier Reply destroys that one,
  // which ends its stream.
  stream_ = std::make_unique<Reply>(loop_, std::move(exchange), 0, false);
  stream_->keep_alive();
}

void Session::close(Cancellation reason) {
  stream_ = nullptr;
  // This must come before the cancelling: a cancelled call's answer may be the last that a batch
  // waits for, and would send the held answers as they were.
  if (reason == Cancellation::TokenRevoked) {
    for (const auto& open : replies_) {
      if (const auto reply = open.lock()) reply->revoke();
    }
  }
  for (const auto& [id, call] : calls_) call->cancel(reason);
}

}  // namespace quillet_mcp::protocol
