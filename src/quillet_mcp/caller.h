// Whom a request to the agent server comes from, as the check of its head let it in, handed from
// the HTTP layer to the sessions.
#pragma once

#include "quillet_core/store/records.h"

namespace quillet_mcp {

/// The agent token that the request's head carried.
using Caller = quillet_core::store::AgentToken;

}  // namespace quillet_mcp
