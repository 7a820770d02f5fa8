#pragma once

#include <functional>
#include <memory>

#include "quillet_core/audit/audit_log.h"
#include "quillet_core/db/pools.h"
#include "quillet_core/store/store.h"
#include "quillet_mcp/approvals.h"

namespace quillet_mcp {

/// What the application shares with the agent server.
struct Shared {
  std::shared_ptr<quillet_core::store::Store> store;
  quillet_core::audit::AuditLog audit;
  approvals::Approvals approvals;
  /// The application's own, so that agents borrow from the pools that its window uses. The server
  /// aborts them when it is stopped, and closes them once its calls have ended.
  std::shared_ptr<quillet_core::db::Pools> pools;
  /// Called on the server's threads after each audit record and each new approval request. It must
  /// only signal the application.
  std::function<void()> wake;
};

}  // namespace quillet_mcp
