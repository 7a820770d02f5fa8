/*
 * Turns an outcome's kind into its stored word by position, so `names` must keep the enum's order.
 */
#include "quillet_core/audit/audit_entry.h"

#include <array>
#include <utility>

namespace quillet_core::audit {

std::string_view stored_name(AuditOutcome::Kind kind) {
  constexpr std::array names{"allowed", "approved", "rejected", "denied", "failed"};
  return names[std::to_underlying(kind)];
}

}  // namespace quillet_core::audit
