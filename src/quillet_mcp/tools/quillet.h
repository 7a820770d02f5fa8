#pragma once

#include <cstddef>
#include <list>
#include <map>
#include <optional>

#include "base/workers.h"
#include "quillet_mcp/tools/call.h"

namespace quillet_mcp::tools {

/// The five tools. It moves each call between the event loop, where it waits, and the workers,
/// where it works, and ends every one with exactly one audit record and one answer. Of a token's
/// calls, `most_running` run at once and the others wait their turn, up to `most_in_flight` calls
/// and `most_sql_waiting` bytes of SQL; writes that wait for the developer count as neither, and
/// have bounds of their own, `most_awaiting_approval` writes and as many bytes of SQL as may wait
/// for a turn. Nothing runs unless the activity log has
/// room for its record, nor once its token has been revoked. A call that is cancelled leaves its
/// turn at once, or has its statements cut off if they are running. A write that waits is judged
/// again whenever the rules of its connection change, and ends at once if they now refuse it; a
/// call whose statements run on a connection that is deleted or no longer lent is cut off.
class Quillet final : public protocol::ToolHost {
 public:
  static constexpr std::size_t most_running = 8;
  static constexpr std::size_t most_in_flight = 1024;
  static constexpr std::size_t most_sql_waiting = 16 * 1024 * 1024;
  static constexpr std::size_t most_awaiting_approval = 512;

  Quillet(EventLoop& loop, Shared shared, EventLoop::Duration approval_wait);

  const protocol::Json& server_description() const override;
  const protocol::Json& tool_list() const override;
  std::expected<void, protocol::RpcError> call(
      std::string_view tool, const protocol::Json& arguments,
      std::shared_ptr<protocol::ToolRequest> request) override;

  bool has_calls_in_flight() const { return calls_in_flight_ > 0; }
  /// Stops the calls in flight as a cancellation would, each of which then answers why: for once
  /// the server's stopping has given them their while to end by themselves. On the event loop.
  void stop_calls();
  /// Cuts off the statements that are running.
  void abort() { state_.conns.abort_all(); }
  /// Once no call is in flight: ends the workers. The pools are the application's.
  void close();
  /// Tells it that connections' records may have changed, so that the writes that wait are judged
  /// again now rather than within the second. On the event loop.
  void rules_changed();

 private:
  // On a worker.
  void run(Call call);
  void run_sql(Call call);
  void finish(Call call, Step<Ending> result);
  // On the event loop.
  void ask_developer(Call call, approvals::ApprovalRequest request,
                     quillet_policy::model::Policy judged_by);
  void start(Call call);
  void release_place(Call& call);
  void cancel(const protocol::ToolRequest& request, quillet_core::db::Stop& stop,
              const std::atomic<bool>& runs_statements);
  void check_rules_soon();

  EventLoop& loop_;
  const EventLoop::Duration approval_wait_;
  State state_;
  std::size_t calls_in_flight_ = 0;
  /// How to stop each call in flight.
  std::map<const protocol::ToolRequest*, std::shared_ptr<quillet_core::db::Stop>> stops_;
  /// Of all tokens: calls that hold a place, which may soon post their answers.
  std::size_t running_ = 0;
  /// The session of the call that started last.
  const void* last_started_ = nullptr;
  struct Turns {
    std::size_t running = 0;
    /// A list, which takes no memory while empty, as it is for nearly every token.
    std::list<Call> waiting;
    std::size_t sql_waiting = 0;
  };
  /// By token; only tokens with calls in flight.
  std::map<base::Uuid, Turns> turns_;
  struct Awaiting {
    std::size_t writes = 0;
    std::size_t sql = 0;
  };
  /// By token: its writes that wait for the developer.
  std::map<base::Uuid, Awaiting> awaiting_approval_;
  struct Waiting {
    quillet_core::store::ConnectionId connection;
    std::shared_ptr<const std::string> sql;
    /// As the connection was lent when the write was last judged.
    quillet_policy::model::Policy judged_by;
    std::function<void(Ending)> end = {};
  };
  /// By approval request.
  std::map<base::Uuid, Waiting> waiting_;
  bool rejudging_ = false;
  bool rejudge_again_ = false;
  /// While calls are in flight, their connections' records are read again every second.
  bool rules_check_due_ = false;
  EventLoop::Timer rules_check_;
  base::Workers workers_;
};

}  // namespace quillet_mcp::tools
