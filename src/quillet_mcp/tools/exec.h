// The fate of an agent's SQL: checked, perhaps put to the developer and checked again, then run.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "quillet_mcp/tools/call.h"

namespace quillet_mcp::exec {

/// A write for the developer to decide, with the rules it was judged by, as they lend the
/// connection.
struct Asking {
  approvals::ApprovalRequest request;
  quillet_policy::model::Policy judged_by;
};

/// The call is over, or the developer has to be asked.
using Progress = std::variant<tools::Ending, Asking>;

/// Where a call goes on once it is over or has to wait for the developer. Until then, whoever
/// hands it the call and the connection keeps both where they are.
using Then = std::move_only_function<void(Progress)>;

/// Checks `call.sql`, and runs it unless it needs approval. A call that waits for one of the
/// pool's connections holds no thread meanwhile: `then` may run on another worker.
void run_sql(tools::State& state, const tools::Call& call, const conns::Open& open, Then then);

/// Judges a write that waits for approval again, under the rules as they are now, without running
/// it: how it ends when they refuse it or no longer lend its connection to agents, or none when it
/// may go on waiting, also when the rules can't be read now (approving it checks them again).
std::optional<tools::Ending> rejudge(tools::State& state,
                                     quillet_core::store::ConnectionId connection,
                                     const std::string& sql);

/// Checks again under the rules and the schema as they are now, and runs the statements only if
/// they are still exactly what the developer approved, telling `report` as they start. `then` is
/// told how it ended, as with `run_sql`.
void after_approval(tools::State& state, tools::Call& call,
                    const quillet_policy::verdict::Plan& approved, approvals::Report& report,
                    std::move_only_function<void(tools::Step<tools::Ending>)> then);

}  // namespace quillet_mcp::exec
