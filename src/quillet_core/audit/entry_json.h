// The JSON form of an audit entry: a line of the log.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "quillet_core/audit/audit_entry.h"

namespace quillet_core::audit::entry_json {

/// One line, without its line feed.
std::string write(const AuditEntry& entry);

/// Reads one line, or says what is wrong with it.
std::expected<AuditEntry, std::string> read(std::string_view line);

}  // namespace quillet_core::audit::entry_json
