#pragma once

#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "quillet_core/store/records.h"
#include "quillet_mcp/protocol/reply.h"
#include "quillet_mcp/protocol/tool_host.h"

namespace quillet_mcp::protocol {

/// One client's conversation, from `initialize` on: it answers methods and tracks calls in flight.
/// Each such call keeps the session alive until it is answered.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(EventLoop& loop, ToolHost& tools, quillet_core::store::AgentToken owner,
          std::string_view version);

  base::Uuid owner() const { return owner_.id; }
  std::string_view version() const { return version_; }
  /// When it was last used; now, if a call or a stream is open.
  EventLoop::Time last_active() const;

  /// The messages of one POST.
  void receive(std::span<const Message> messages, bool is_batch,
               std::shared_ptr<http::Exchange> exchange);
  /// The stream of a GET, which takes the place of any earlier one.
  void listen(std::shared_ptr<http::Exchange> exchange);
  /// Cancels its calls and ends its stream. After a revocation, the answers that its batches hold
  /// back say only that.
  void close(Cancellation reason);

 private:
  using Requests = std::vector<std::weak_ptr<ToolRequest>>;

  void answer(const Message& request, const std::shared_ptr<Reply>& reply, Requests& started);
  std::expected<std::shared_ptr<ToolRequest>, RpcError> call_tool(
      const Message& request, const std::shared_ptr<Reply>& reply);
  void take_notification(const Message& notification);

  EventLoop& loop_;
  ToolHost& tools_;
  const quillet_core::store::AgentToken owner_;
  const std::string version_;
  EventLoop::Time last_used_;
  /// By request id.
  std::map<std::string, std::shared_ptr<ToolRequest>> calls_;
  std::unique_ptr<Reply> stream_;
  /// Those of its POSTs that are still to answer, or may be.
  std::vector<std::weak_ptr<Reply>> replies_;
};

}  // namespace quillet_mcp::protocol
