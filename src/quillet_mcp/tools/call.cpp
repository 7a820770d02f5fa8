/*
 * Takes a tool call from the connection name it was given to an open connection, and words the
 * endings of calls that fail or are cancelled on the way. `State::open` reads the stored
 * connections, picks the one named, counts the call as running on it, checks that it is still
 * lent, and only then opens it. `RunningCalls` is the mutex-guarded list through which a
 * withdrawal finds the calls to cut off. Counting must come before the last check, or a withdrawal
 * between the two could miss the call. A step that fails returns the `Ending` for the call, with
 * one text for the developer and another for the agent.
 */
#include "quillet_mcp/tools/call.h"

#include <algorithm>

#include <fmt/format.h>

#include "base/try.h"
#include "base/utf8.h"
#include "quillet_core/db/sqlite_file.h"
#include "quillet_mcp/tools/lookup.h"
#include "quillet_mcp/tools/sanitize.h"

namespace quillet_mcp::tools {
namespace {

using quillet_core::Error;
using quillet_core::store::AgentToken;
using quillet_core::store::ConnectionConfig;
using quillet_policy::model::AgentAccess;

// The full error goes into the outcome for the developer. For a database error the agent gets a
// fixed sentence instead, and for other kinds the text that `sanitize::agent_message` makes.
std::unexpected<Ending> unavailable(const Error& error) {
  // Without a snapshot there is no telling which names in the database's words are hidden.
  return std::unexpected(
      Ending{{Ending::Kind::Failed, error.display()},
             error.kind == Error::Kind::Database
                 ? "Quillet could not read this database's schema; the developer can see the "
                   "details in the activity log"
                 : sanitize::agent_message(error)});
}

/// Why the agent lost what the call needs.
const char* taken_away(protocol::Cancellation reason) {
  // Whatever isn't a revoked token is worded as a withdrawn connection, so this fits only reasons
  // for which `takes_answers_away` is true.
  return reason == protocol::Cancellation::TokenRevoked
             ? "the developer revoked this agent's token"
             : "this connection stopped being available to agents";
}

}  // namespace

// Stopping the server gives a Failed outcome, since nobody turned the call down; the other reasons
// give Rejected. `while_running` chooses between "stopped before it ended" and "not run", which
// tells the agent whether the call had begun.
Ending cancelled(protocol::Cancellation reason, bool while_running) {
  using protocol::Cancellation;
  Ending ending;
  if (takes_answers_away(reason)) {
    const char* why = taken_away(reason);
    ending = while_running ? Ending{{Ending::Kind::Rejected,
                                     fmt::format("{} while this ran; it was stopped", why)},
                                    fmt::format("stopped before it ended: {}", why)}
                           : Ending{{Ending::Kind::Rejected, why}, fmt::format("not run: {}", why)};
  } else if (reason == Cancellation::ServerStopping) {
    // Nobody cancelled it: Quillet was quit while it ran, and the grace for it is over.
    ending =
        while_running
            ? Ending{{Ending::Kind::Failed, "Quillet was closed while this ran; it was stopped"},
                     "stopped before it ended: Quillet was closed. Send it again once Quillet "
                     "is running."}
            : Ending{{Ending::Kind::Failed, "Quillet was closed before this ran"},
                     "not run: Quillet was closed before it ran. Send it again once Quillet "
                     "is running."};
  } else if (reason == Cancellation::SessionEnded) {
    ending =
        while_running
            ? Ending{{Ending::Kind::Rejected, "its session ended while this ran; it was stopped"},
                     "stopped before it ended: its session ended"}
            : Ending{{Ending::Kind::Rejected, "its session ended before this ran"},
                     "not run: its session ended"};
  } else if (reason == Cancellation::ByAgent && while_running) {
    ending = {{Ending::Kind::Rejected, "the agent cancelled this while it ran; it was stopped"},
              "stopped before it ended: the call was cancelled"};
  } else {
    // Reached by an agent's cancellation before the call ran, and by any reason that has no branch
    // above.
    const char* withdrawn = "the request was withdrawn";
    ending = {{Ending::Kind::Rejected, withdrawn}, fmt::format("not run: {}", withdrawn)};
  }
  // Set for whichever branch was taken, so endings made here can be told from ordinary failures.
  ending.tells_cancellation = true;
  return ending;
}

bool takes_answers_away(protocol::Cancellation reason) {
  using protocol::Cancellation;
  return reason == Cancellation::TokenRevoked || reason == Cancellation::ConnectionWithdrawn;
}

std::string withheld(protocol::Cancellation reason) {
  return fmt::format("not answered: {} as this call ended", taken_away(reason));
}

// Erasing by iterator removes just this call, even if others run on the same connection. The
// iterator stays valid while other entries come and go, as a multimap guarantees, but the
// `RunningCalls` must outlive its entries.
RunningCalls::Entry::~Entry() {
  const std::scoped_lock lock(calls_.mutex_);
  calls_.calls_.erase(entry_);
}

RunningCalls::Entry RunningCalls::enter(quillet_core::store::ConnectionId connection,
                                        std::shared_ptr<protocol::ToolRequest> request) {
  const std::scoped_lock lock(mutex_);
  // The entry is built directly in the caller's storage, which is why it can be returned although
  // its move constructor is deleted.
  return {*this, calls_.emplace(connection, std::move(request))};
}

std::set<quillet_core::store::ConnectionId> RunningCalls::connections() const {
  const std::scoped_lock lock(mutex_);
  std::set<quillet_core::store::ConnectionId> connections;
  // The set folds calls that share a connection: three calls on two connections give two ids.
  for (const auto& [connection, request] : calls_) connections.insert(connection);
  return connections;
}

// The result shares ownership of the requests, so the caller can cancel them after the lock is
// released, even if a call has left the list meanwhile.
std::vector<std::shared_ptr<protocol::ToolRequest>> RunningCalls::on(
    const std::set<quillet_core::store::ConnectionId>& connections) const {
  const std::scoped_lock lock(mutex_);
  std::vector<std::shared_ptr<protocol::ToolRequest>> found;
  for (const auto& [connection, request] : calls_) {
    if (connections.contains(connection)) found.push_back(request);
  }
  return found;
}

Step<std::monostate> State::check_token(const Call& call, Tokens where) const {
  const auto tokens =
      where == Tokens::Known ? shared.store->known_tokens() : shared.store->tokens();
  // Tokens that can't be read end the call: without them there is no telling whether this one was
  // revoked.
  if (!tokens) {
    return std::unexpected(Ending{
        {Ending::Kind::Failed, "the agent tokens can't be read: " + tokens.error().display()},
        "not run: Quillet can't check agent tokens now; the developer can see why in "
        "Quillet"});
  }
  const auto found = std::ranges::find((**tokens), call.request->token, &AgentToken::id);
  // A token that is no longer stored is treated like a revoked one, with the same ending.
  if (found == (**tokens).end() || found->revoked) {
    return std::unexpected(cancelled(protocol::Cancellation::TokenRevoked, false));
  }
  return {};
}

Step<quillet_core::store::Snapshot<ConnectionConfig>> State::connections() const {
  auto stored = shared.store->connections();
  if (!stored) return unavailable(stored.error());
  return *std::move(stored);
}

Step<std::optional<ConnectionConfig>> State::resolve(std::string_view text) const {
  TRY_ASSIGN(const auto stored, connections());
  return resolve(text, stored);
}

Step<std::optional<ConnectionConfig>> State::resolve(
    std::string_view text, const quillet_core::store::Snapshot<ConnectionConfig>& stored) {
  const ConnectionConfig* found = find_connection(*stored, text);
  // Asked only when nothing was found, to tell an ambiguous name, which ends the call here, from
  // an unknown one, which comes back as an empty optional for the caller to word.
  if (!found && is_shared_name(*stored, text)) {
    return std::unexpected(Ending{
        {Ending::Kind::Denied, "ambiguous connection name"},
        fmt::format("more than one connection is named \"{}\". Use the list_connections tool, "
                    "and give the id of the one you mean.",
                    base::utf8::trim(text))});
  }
  return found ? std::optional(*found) : std::nullopt;
}

Step<conns::Open> State::open(ConnectionConfig config, quillet_core::db::Stop* stop) {
  // Lowered before the connection is asked for, so that what is opened carries the access that is
  // really lent and not the stored one.
  config.policy.access = lent_access(config);
  auto opened = conns.get(std::move(config), stop);
  if (!opened) return unavailable(opened.error());
  return *std::move(opened);
}

Step<std::monostate> State::enter_running(
    Call& call, quillet_core::store::ConnectionId connection,
    const quillet_core::store::Snapshot<ConnectionConfig>& resolved_from) {
  // `make_unique` would need to move the entry, which can't be moved; `new` builds it in place
  // from what `enter` returns. From here the call is counted until `running` is reset or the call
  // is destroyed, also when a check below fails.
  call.running.reset(new RunningCalls::Entry(running.enter(connection, call.request)));
  // Looked at after counting: a cancellation that came before the call was in the list shows here,
  // and a later one can find it there.
  if (const auto reason = call.request->cancellation.load();
      reason != protocol::Cancellation::None) {
    return std::unexpected(cancelled(reason, false));
  }
  // Whoever cuts calls off read the list before looking for them: if it looked before this call
  // was counted, its read has replaced the one the call was resolved from.
  auto stored = resolved_from;
  if (!shared.store->has_connections(stored)) {
    TRY_ASSIGN(stored, connections());
  }
  const auto record = std::ranges::find(*stored, connection, &ConnectionConfig::id);
  // A connection that was deleted and one whose access is now off end the call alike, as
  // withdrawn.
  if (record == stored->end() || lent_access(*record) == AgentAccess::Off) {
    return std::unexpected(cancelled(protocol::Cancellation::ConnectionWithdrawn, false));
  }
  return {};
}

Step<conns::Open> State::open(Call& call) {
  TRY_ASSIGN(const auto stored, connections());
  TRY_ASSIGN(auto config, resolve(call.invocation.connection, stored));
  if (!config) {
    return std::unexpected(
        Ending{{Ending::Kind::Denied, "unknown connection"},
               fmt::format("unknown connection \"{}\". Use the list_connections tool to see the "
                           "connections you can use.",
                           call.invocation.connection)});
  }
  // Noted before `enter_running`, so that a call refused there still has its connection's id and
  // name for the audit record.
  call.connection = config->id;
  call.connection_name = config->name;
  TRY(enter_running(call, config->id, stored));
  return open(*std::move(config), call);
}

Step<conns::Open> State::open(ConnectionConfig config, const Call& call) {
  auto opened = open(std::move(config), call.stop.get());
  // An open that failed after a stop was requested is put down to the cancellation and not to the
  // error that the stop may have caused. An open that succeeded is kept even then.
  if (!opened && call.stop->requested()) {
    return std::unexpected(cancelled(call.request->cancellation, true));
  }
  if (opened) opened->db = opened->db.for_borrower(call.request->token);
  return opened;
}

AgentAccess lent_access(const ConnectionConfig& config) {
  const AgentAccess stored = config.policy.access;
  // Relies on the order of `AgentAccess`, in which what allows no writes comes no later than
  // `ReadOnly`. Such access, like that of other dialects, is returned without looking at the file.
  // A SQLite connection stored as read-write whose file can't be written comes out as `ReadOnly`.
  if (config.dialect != quillet_policy::model::Dialect::Sqlite || stored <= AgentAccess::ReadOnly)
    return stored;
  return quillet_core::db::sqlite_file_writable(config.path.value_or("")) ? stored
                                                                          : AgentAccess::ReadOnly;
}

}  // namespace quillet_mcp::tools
