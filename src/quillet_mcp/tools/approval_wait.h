#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "quillet_mcp/tools/call.h"

namespace quillet_mcp::tools {

/// Ends a wait before anyone decided, with how the call ends; nothing once the wait is over.
using EndWait = std::function<void(Ending)>;

/// Puts a write to the developer, and later calls `done` once: with nothing if it was approved,
/// otherwise with how the call ends, and with the report that tells the developer what became of
/// an approved write. All on the event loop; the wait holds two timers and no thread.
EndWait wait_for_approval(
    EventLoop& loop, const Shared& shared, EventLoop::Duration limit,
    std::shared_ptr<protocol::ToolRequest> tool_request, approvals::ApprovalRequest request,
    std::move_only_function<void(std::optional<Ending>, approvals::Report)> done);

}  // namespace quillet_mcp::tools
