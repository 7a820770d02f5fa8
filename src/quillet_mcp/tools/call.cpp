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

std::unexpected<Ending> unavailable(const Error& error) {
  // Without a snapshot there is no telling which names in the database's words are hidden.
  return std::unexpected(
      Ending{{Ending::Kind::Failed, error.display()},
             error.kind == Error::Kind::Database
                 ? "Quillet could not read this database's schema; the developer can see the "
                   "details in the activity log"
                 : sanitize::agent_message(error)});
}

}  // namespace

Ending cancelled(protocol::Cancellation reason, bool while_running) {
  using protocol::Cancellation;
  if (reason == Cancellation::TokenRevoked) {
    const char* revoked = "the developer revoked this agent's token";
    if (!while_running)
      return {{Ending::Kind::Rejected, revoked}, fmt::format("not run: {}", revoked)};
    return {{Ending::Kind::Rejected, fmt::format("{} while this ran; it was stopped", revoked)},
            fmt::format("stopped before it ended: {}", revoked)};
  }
  if (reason == Cancellation::ByAgent && while_running) {
    return {{Ending::Kind::Rejected, "the agent cancelled this while it ran; it was stopped"},
            "stopped before it ended: the call was cancelled"};
  }
  const char* withdrawn = "the request was withdrawn";
  return {{Ending::Kind::Rejected, withdrawn}, fmt::format("not run: {}", withdrawn)};
}

Step<std::monostate> State::check_token(const Call& call) const {
  const auto tokens = shared.store->tokens();
  if (!tokens) {
    return std::unexpected(Ending{
        {Ending::Kind::Failed, "the agent tokens can't be read: " + tokens.error().display()},
        "not run: Quillet can't check agent tokens now; the developer can see why in "
        "Quillet"});
  }
  const auto found = std::ranges::find((**tokens), call.request->token, &AgentToken::id);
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
  const ConnectionConfig* found = find_connection(*stored, text);
  if (!found && is_shared_name(*stored, text)) {
    return std::unexpected(Ending{
        {Ending::Kind::Denied, "ambiguous connection name"},
        fmt::format("more than one connection is named \"{}\". Use the list_connections tool, "
                    "and give the id of the one you mean.",
                    base::utf8::trim(text))});
  }
  return found ? std::optional(*found) : std::nullopt;
}

Step<conns::Open> State::open(ConnectionConfig config) {
  config.policy.access = lent_access(config);
  auto opened = conns.get(std::move(config));
  if (!opened) return unavailable(opened.error());
  return *std::move(opened);
}

Step<conns::Open> State::open(Call& call) {
  TRY_ASSIGN(auto config, resolve(call.invocation.connection));
  if (!config) {
    return std::unexpected(
        Ending{{Ending::Kind::Denied, "unknown connection"},
               fmt::format("unknown connection \"{}\". Use the list_connections tool to see the "
                           "connections you can use.",
                           call.invocation.connection)});
  }
  call.connection = config->id;
  call.connection_name = config->name;
  return open(*std::move(config), call);
}

Step<conns::Open> State::open(ConnectionConfig config, const Call& call) {
  TRY_ASSIGN(conns::Open opened, open(std::move(config)));
  opened.db = opened.db.for_borrower(call.request->token);
  return opened;
}

AgentAccess lent_access(const ConnectionConfig& config) {
  const AgentAccess stored = config.policy.access;
  if (config.dialect != quillet_policy::model::Dialect::Sqlite || stored <= AgentAccess::ReadOnly)
    return stored;
  return quillet_core::db::sqlite_file_writable(config.path.value_or("")) ? stored
                                                                          : AgentAccess::ReadOnly;
}

}  // namespace quillet_mcp::tools
