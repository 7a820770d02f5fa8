// Finding what an agent names. Both lookups prefer an exact match, then one that ignores ASCII
// case, and give null rather than guess between several.
#pragma once

#include <span>
#include <string_view>

#include "quillet_core/store/records.h"
#include "quillet_data/schema.h"

namespace quillet_mcp::tools {

/// By id or by name. A connection whose agent access is off doesn't exist.
const quillet_core::store::ConnectionConfig* find_connection(
    std::span<const quillet_core::store::ConnectionConfig> connections, std::string_view text);

/// Whether more than one connection that agents may see has exactly this name.
bool is_shared_name(std::span<const quillet_core::store::ConnectionConfig> connections,
                    std::string_view text);

/// By "name" or "schema.name", either part perhaps in quotes. The default schema breaks a tie.
const quillet_data::TableInfo* find_table(const quillet_data::SchemaInfo& schema,
                                          std::string_view text);

}  // namespace quillet_mcp::tools
