#pragma once

#include <map>

#include "quillet/backend/backend.h"
#include "quillet/backend/demo/data.h"

namespace quillet::backend::demo {

/// Everything the demo backend holds.
struct State {
  std::vector<ConnectionConfig> connections;
  std::vector<AgentToken> tokens;
  std::vector<AuditEntry> audit;  ///< Newest first.
  std::vector<ApprovalRequest> approvals;
  std::map<ConnectionId, DemoDb> dbs;
  Generations generations{1, 1};
  std::uint32_t token_counter = 4;
};

/// What the demo starts with. Its times count back from now.
State seeded_state();

base::Uuid token_id(std::uint32_t number);

}  // namespace quillet::backend::demo
