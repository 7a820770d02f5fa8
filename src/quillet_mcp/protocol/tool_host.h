// What the protocol layer asks of the tools, and what it gives them.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "base/uuid.h"
#include "quillet_mcp/protocol/json_rpc.h"

namespace quillet_mcp::protocol {

struct ToolResult {
  std::string text;
  bool is_error = false;
};

/// Why a call was cancelled. After one that takes something away from the agent (a token, a
/// connection), nothing it asked for is answered but that.
enum class Cancellation : std::uint8_t {
  None,
  ByAgent,
  /// Its session was ended, by its agent or to make room for the token's newer ones. Unlike a
  /// cancelled request, its request is still answered.
  SessionEnded,
  ServerStopping,
  TokenRevoked,
  /// Its connection was deleted, or its agent access turned off.
  ConnectionWithdrawn,
};

/// One `tools/call` in flight. Any thread may read `agent` and `cancellation`; the functions belong
/// to the event loop, and are emptied when the call is answered.
struct ToolRequest {
  /// The name and the id of the token that made the call.
  std::string agent;
  base::Uuid token;
  /// The session that made it, which tells one agent from another where several share a token.
  /// Only compared, never followed.
  const void* session = nullptr;
  std::atomic<Cancellation> cancellation = Cancellation::None;

  /// Must be called exactly once, also after a cancellation.
  std::function<void(const ToolResult&)> answer;
  /// Empty unless the client asked for progress.
  std::function<void(std::uint64_t progress, std::string_view message)> report_progress;
  /// A tool that waits sets this.
  std::function<void()> on_cancel;

  /// The first reason counts. On the event loop.
  void cancel(Cancellation reason) {
    if (cancellation != Cancellation::None) return;
    cancellation = reason;
    if (const auto notify = std::exchange(on_cancel, nullptr)) notify();
  }
};

class ToolHost {
 public:
  virtual ~ToolHost() = default;

  /// The result of `initialize`, but for the protocol version.
  virtual const Json& server_description() const = 0;
  /// The result of `tools/list`.
  virtual const Json& tool_list() const = 0;
  /// Starts a call and returns at once. After an error, `request` is not answered.
  virtual std::expected<void, RpcError> call(std::string_view tool, const Json& arguments,
                                             std::shared_ptr<ToolRequest> request) = 0;
};

}  // namespace quillet_mcp::protocol
