// Agents know each other, and the activity log and the approvals know them, by their token's
// name; so no two tokens that still work may share one. Both backends and the Agents view ask here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "quillet_core/store/records.h"

namespace quillet::model {

/// Whether a token that still works goes by `name`, read without the spaces around it and in
/// either case, as a reader of the log would take it.
bool token_name_taken(const std::vector<quillet_core::store::AgentToken>& tokens,
                      std::string_view name);

/// What creating a token of a name that is taken answers.
std::string taken_token_name(std::string_view name);

}  // namespace quillet::model
