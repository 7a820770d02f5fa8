#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "quillet_core/audit/audit_log.h"
#include "quillet_core/db/pools.h"
#include "quillet_core/db/stop.h"
#include "quillet_core/store/store.h"
#include "quillet_mcp/approvals.h"

namespace quillet_mcp {

/// Lets a test watch the policy checks of agents' calls at work. Told on each check's thread, at
/// each of the check's polls for its call's stop, and as the check ends; it may keep a check
/// waiting there, as a check of a long text would be at work, until the call is stopped. Told too
/// as the schema is read again for a statement that names what the snapshot lacks.
class CheckProbe {
 public:
  virtual ~CheckProbe() = default;
  virtual void polled(std::string_view sql, quillet_core::db::Stop* stop) = 0;
  /// Whether the check ended because its call was stopped.
  virtual void ended(std::string_view sql, bool stopped) = 0;
  virtual void reread() = 0;
};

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
  /// None but in tests.
  std::shared_ptr<CheckProbe> check_probe = nullptr;
};

}  // namespace quillet_mcp
