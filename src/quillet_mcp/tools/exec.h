// The fate of an agent's SQL: checked, perhaps put to the developer and checked again, then run.
#pragma once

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

/// Checks `call.sql`, and runs it unless it needs approval.
Progress run_sql(tools::State& state, const tools::Call& call, const conns::Open& open);

/// Checks again under the rules and the schema as they are now, and runs the statements only if
/// they are still exactly what the developer approved, telling `report` as they start.
/// Judges a write that waits for approval again, under the rules as they are now, without running
/// it: how it ends when they refuse it or no longer lend its connection to agents, or none when it
/// may go on waiting, also when the rules can't be read now (approving it checks them again).
std::optional<tools::Ending> rejudge(tools::State& state,
                                     quillet_core::store::ConnectionId connection,
                                     const std::string& sql);

tools::Step<tools::Ending> after_approval(tools::State& state, tools::Call& call,
                                          const quillet_policy::verdict::Plan& approved,
                                          approvals::Report& report);

}  // namespace quillet_mcp::exec
