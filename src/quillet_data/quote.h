// Names as SQL text.
#pragma once

#include <string>
#include <string_view>

#include "quillet_data/table_id.h"

namespace quillet_data {

/// The name in backticks (MySQL) or double quotes, with that character doubled inside it.
std::string quote_ident(Dialect dialect, std::string_view name);

/// The quoted name, after the quoted schema and a dot if there is one.
std::string quote_table(Dialect dialect, const TableId& table);

}  // namespace quillet_data
