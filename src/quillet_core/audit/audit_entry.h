// What the audit log keeps of each call an agent makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/utc_time.h"
#include "base/uuid.h"
#include "quillet_core/store/records.h"

namespace quillet_core::audit {

struct AuditOutcome {
  enum class Kind : std::uint8_t {
    Allowed,   ///< Done without asking.
    Approved,  ///< Done after the developer agreed.
    Rejected,  ///< Not done: the developer said no, or never answered.
    Denied,    ///< Not done: the rules forbid it.
    Failed,
  };

  Kind kind = Kind::Allowed;
  /// Why it wasn't done.
  std::string detail = {};

  bool has_detail() const { return kind >= Kind::Rejected; }

  bool operator==(const AuditOutcome&) const = default;
};

std::string_view stored_name(AuditOutcome::Kind kind);

struct AuditEntry {
  base::Uuid id;
  base::UtcTime at;
  std::string agent;
  std::optional<store::ConnectionId> connection;
  std::optional<std::string> connection_name;
  std::string tool;
  std::optional<std::string> sql;
  AuditOutcome outcome;
  std::optional<std::uint64_t> rows;
  std::uint64_t elapsed_ms = 0;

  bool operator==(const AuditEntry&) const = default;
};

}  // namespace quillet_core::audit
