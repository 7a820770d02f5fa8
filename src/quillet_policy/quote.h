// Names as SQL text.
#pragma once

#include <string>
#include <string_view>

#include "quillet_policy/model.h"

namespace quillet_policy {

/// The name in backticks (MySQL) or double quotes, with that character doubled inside it.
std::string quote_ident(model::Dialect dialect, std::string_view name);

/// The quoted name, after the quoted schema and a dot if there is one.
std::string quote_table(model::Dialect dialect, const model::TableId& table);

}  // namespace quillet_policy
