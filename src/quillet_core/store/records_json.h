// The JSON forms of the store's records, as their files hold them.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/store/records.h"

namespace quillet_core::store::records_json {

std::string write(const std::vector<ConnectionConfig>& connections);
std::string write(const std::vector<AgentToken>& tokens);

/// Reads either list above, or says what is wrong with the text.
template <class T>
std::expected<T, std::string> read(std::string_view text);

}  // namespace quillet_core::store::records_json
