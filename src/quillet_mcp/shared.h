#pragma once

#include <functional>
#include <memory>

#include "quillet_core/audit/audit_log.h"
#include "quillet_core/store/store.h"
#include "quillet_mcp/approvals.h"

namespace quillet_mcp {

/// What the application shares with the agent server.
struct Shared {
  std::shared_ptr<quillet_core::store::Store> store;
  quillet_core::audit::AuditLog audit;
  approvals::Approvals approvals;
  /// Called on the server's threads after each audit record and each new approval request. It must
  /// only signal the application.
  std::function<void()> wake;
};

}  // namespace quillet_mcp
