// The frame around one tool call. A tool computes an `Ending`; only the frame records and answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "base/workers.h"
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
  /// It tells of the call's cancellation, which is all that a call whose token or connection was
  /// taken away from its agent may say.
  bool tells_cancellation = false;
};

/// A step that gives a `T` or ends the call early.
template <class T>
using Step = std::expected<T, Ending>;

/// The calls that run on a connection, by connection, so that they can be cut off once it is no
/// longer lent to agents: from before they last make sure that it is, reading its catalogue or
/// running statements, until their answers have gone. Any thread.
class RunningCalls {
  using Calls =
      std::multimap<quillet_core::store::ConnectionId, std::shared_ptr<protocol::ToolRequest>>;

 public:
  /// Counts a call as running until it is dropped.
  class Entry {
   public:
    Entry(Entry&&) = delete;
    ~Entry();

   private:
    friend class RunningCalls;
    Entry(RunningCalls& calls, Calls::iterator entry) : calls_(calls), entry_(entry) {}
    RunningCalls& calls_;
    Calls::iterator entry_;
  };

  [[nodiscard]] Entry enter(quillet_core::store::ConnectionId connection,
                            std::shared_ptr<protocol::ToolRequest> request);
  std::set<quillet_core::store::ConnectionId> connections() const;
  std::vector<std::shared_ptr<protocol::ToolRequest>> on(
      const std::set<quillet_core::store::ConnectionId>& connections) const;

 private:
  mutable std::mutex mutex_;
  Calls calls_;
};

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
  /// Requested when the call is cancelled, which cuts its statements off and ends its waits for a
  /// connection.
  std::shared_ptr<quillet_core::db::Stop> stop = std::make_shared<quillet_core::db::Stop>();
  /// Set once its statements are about to run: from then on, stopping the server gives it a
  /// while to end by itself, while what waits or checks before it is stopped at once.
  std::shared_ptr<std::atomic<bool>> runs_statements = std::make_shared<std::atomic<bool>>(false);
  /// While it counts among the calls that run on its connection. Not while a write waits for the
  /// developer, whose wait the rules' checks end instead.
  std::unique_ptr<RunningCalls::Entry> running = {};
};

/// How a call ends that was cancelled before it ran, or while its statements ran. Stopping the
/// server stops a running call this way only once the call's grace is over.
Ending cancelled(protocol::Cancellation reason, bool while_running);
/// Whether the agent may no longer have what a call cancelled so would have answered.
bool takes_answers_away(protocol::Cancellation reason);
/// What such a call's agent is told instead of an answer that came nonetheless, as from a call
/// whose commit was under way when it was cancelled.
std::string withheld(protocol::Cancellation reason);

/// What the tools work with, shared by all sessions. Safe to use from any worker.
struct State {
  Shared shared;
  conns::Connections conns;
  RunningCalls running = {};
  /// Where a call that waited for a connection goes on.
  base::Workers* workers = nullptr;

  Step<quillet_core::store::Snapshot<quillet_core::store::ConnectionConfig>> connections() const;
  /// The stored connection that `text` names, as it is right now.
  Step<std::optional<quillet_core::store::ConnectionConfig>> resolve(std::string_view text) const;
  /// The one that `text` names among `stored`.
  static Step<std::optional<quillet_core::store::ConnectionConfig>> resolve(
      std::string_view text,
      const quillet_core::store::Snapshot<quillet_core::store::ConnectionConfig>& stored);
  /// `stop` ends the waits for it to open, and cuts off the schema's read.
  Step<conns::Open> open(quillet_core::store::ConnectionConfig config,
                         quillet_core::db::Stop* stop = nullptr);
  /// Opens it for the call, whose token then gets its fair share of the pool, and which a
  /// cancellation stops waiting for it.
  Step<conns::Open> open(quillet_core::store::ConnectionConfig config, const Call& call);
  /// Resolves and opens the connection that the call names, and notes it on the call, which then
  /// runs on it.
  Step<conns::Open> open(Call& call);
  /// Counts the call among those that run on `connection`, then fails if the call has been
  /// cancelled or the connection is no longer lent: a withdrawal finds the call counted, or is
  /// found here. The withdrawals that cut calls off are found by reads in this process, so the
  /// file is looked at again only if one has replaced `resolved_from` since the call's own.
  Step<std::monostate> enter_running(
      Call& call, quillet_core::store::ConnectionId connection,
      const quillet_core::store::Snapshot<quillet_core::store::ConnectionConfig>& resolved_from);
  /// Fails unless the call's token is still stored and not revoked. A call's token was checked
  /// against the file when its request came in: for the check as the call starts, `Known` takes
  /// the tokens as this process last read or saved them, which every revocation made or found
  /// here since has replaced.
  enum class Tokens : std::uint8_t { OnDisk, Known };
  Step<std::monostate> check_token(const Call& call, Tokens tokens = Tokens::OnDisk) const;
};

/// The most that agents may do on the connection: what its policy says, but no more than reading
/// where the database can't be written, as a SQLite file that this process may only read.
quillet_policy::model::AgentAccess lent_access(const quillet_core::store::ConnectionConfig& config);

}  // namespace quillet_mcp::tools
