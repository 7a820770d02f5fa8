// The fate of an agent's SQL: checked, perhaps put to the developer and checked again, then run.
#pragma once

#include <variant>

#include "quillet_mcp/tools/call.h"

namespace quillet_mcp::exec {

/// The call is over, or the developer has to be asked.
using Progress = std::variant<tools::Ending, approvals::ApprovalRequest>;

/// Checks `call.sql`, and runs it unless it needs approval.
Progress run_sql(tools::State& state, const tools::Call& call, const conns::Open& open);

/// Checks again under the rules and the schema as they are now, and runs the statements only if
/// they are still exactly what the developer approved, telling `report` as they start.
tools::Step<tools::Ending> after_approval(tools::State& state, const tools::Call& call,
                                          const quillet_policy::verdict::Plan& approved,
                                          approvals::Report& report);

}  // namespace quillet_mcp::exec
