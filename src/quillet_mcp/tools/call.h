// The frame around one tool call. A tool computes an `Ending`; only the frame records and answers.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "quillet_mcp/event_loop.h"
#include "quillet_mcp/protocol/tool_host.h"
#include "quillet_mcp/shared.h"
#include "quillet_mcp/tools/catalogue.h"
#include "quillet_mcp/tools/conns.h"

namespace quillet_mcp::tools {

/// How a call ends: the outcome for the developer, the text for the agent.
struct Ending {
  using Kind = quillet_core::audit::AuditOutcome::Kind;

  quillet_core::audit::AuditOutcome outcome;
  std::string text;
  std::optional<std::uint64_t> rows = {};
  /// A read failed on something that the schema snapshot has and the database no longer has. The
  /// snapshot is dropped, and the call may be tried once more on a fresh one.
  bool snapshot_was_stale = false;
};

/// A step that gives a `T` or ends the call early.
template <class T>
using Step = std::expected<T, Ending>;

/// It passes between the event loop and workers, but is only ever with one of them.
struct Call {
  std::shared_ptr<protocol::ToolRequest> request;
  Invocation invocation;
  EventLoop::Time started;
  /// Filled in for the audit record as they become known.
  std::optional<quillet_core::store::ConnectionId> connection = {};
  std::optional<std::string> connection_name = {};
  std::optional<std::string> sql = {};
  /// Whether it counts among the calls that its token has running.
  bool holds_a_place = false;
  /// Set aside for its record before it runs.
  quillet_core::audit::AuditLog::Room room = {};
  /// Requested when the call is cancelled, which cuts its statements off.
  std::shared_ptr<quillet_core::db::Stop> stop = std::make_shared<quillet_core::db::Stop>();
};

/// How a call ends that was cancelled before it ran, or while its statements ran. Stopping the
/// server cuts no statement off this way.
Ending cancelled(protocol::Cancellation reason, bool while_running);

/// What the tools work with, shared by all sessions. Safe to use from any worker.
struct State {
  Shared shared;
  conns::Connections conns;

  Step<quillet_core::store::Snapshot<quillet_core::store::ConnectionConfig>> connections() const;
  /// The stored connection that `text` names, as it is right now.
  Step<std::optional<quillet_core::store::ConnectionConfig>> resolve(std::string_view text) const;
  Step<conns::Open> open(quillet_core::store::ConnectionConfig config);
  /// Opens it for the call, whose token then gets its fair share of the pool.
  Step<conns::Open> open(quillet_core::store::ConnectionConfig config, const Call& call);
  /// Resolves and opens the connection that the call names, and notes it on the call.
  Step<conns::Open> open(Call& call);
  /// Fails unless the call's token is still stored and not revoked.
  Step<std::monostate> check_token(const Call& call) const;
};

/// The most that agents may do on the connection: what its policy says, but no more than reading
/// where the database can't be written, as a SQLite file that this process may only read.
quillet_policy::model::AgentAccess lent_access(const quillet_core::store::ConnectionConfig& config);

}  // namespace quillet_mcp::tools
