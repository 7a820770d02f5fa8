#pragma once

#include <cstddef>

#include "base/workers.h"
#include "quillet_mcp/tools/call.h"

namespace quillet_mcp::tools {

/// The five tools. It moves each call between the event loop, where it waits, and the workers,
/// where it works, and ends every one with exactly one audit record and one answer.
class Quillet final : public protocol::ToolHost {
 public:
  Quillet(EventLoop& loop, Shared shared, EventLoop::Duration approval_wait);

  const protocol::Json& server_description() const override;
  const protocol::Json& tool_list() const override;
  std::expected<void, protocol::RpcError> call(
      std::string_view tool, const protocol::Json& arguments,
      std::shared_ptr<protocol::ToolRequest> request) override;

  bool has_calls_in_flight() const { return calls_in_flight_ > 0; }
  /// Cuts off the statements that are running.
  void abort() { state_.conns.abort_all(); }
  /// Once no call is in flight: ends the workers and closes the pools.
  void close();

 private:
  // On a worker.
  void run(Call call);
  void run_sql(Call call);
  void finish(Call call, Step<Ending> result);
  // On the event loop.
  void ask_developer(Call call, approvals::ApprovalRequest request);

  EventLoop& loop_;
  const EventLoop::Duration approval_wait_;
  State state_;
  std::size_t calls_in_flight_ = 0;
  base::Workers workers_;
};

}  // namespace quillet_mcp::tools
