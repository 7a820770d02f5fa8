// The JSON forms of everything the core writes to disk.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/audit/audit_log.h"
#include "quillet_core/store/records.h"

namespace quillet_core::stored_json {

std::string write(const std::vector<store::ConnectionConfig>& connections);
std::string write(const std::vector<store::AgentToken>& tokens);
/// One line, without its line feed.
std::string write(const audit::AuditEntry& entry);

/// Reads any of the three types above, or says what is wrong with the text.
template <class T>
std::expected<T, std::string> read(std::string_view text);

}  // namespace quillet_core::stored_json
