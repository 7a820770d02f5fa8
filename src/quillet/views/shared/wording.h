// How numbers, times and names read in the window.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "quillet/ops/value_text.h"
#include "quillet/state/types.h"

namespace quillet::views {

using ops::grouped;
using ops::size_text;
/// "1 row", "2,589 rows".
std::string count_text(std::uint64_t count, std::string_view noun);
/// "802", "1.3k", "24M": for estimates, and where there is little room.
std::string compact_count(std::uint64_t count);
/// "12 ms", "1.4 s".
std::string duration_text(std::uint64_t milliseconds);

std::string_view engine_name(Dialect dialect);
/// The server's own name once it has said it, since MariaDB answers to the MySQL dialect.
std::string_view engine_name(const ConnectionConfig& connection);
/// A MySQL connection by the server it is known to be, where it is known.
std::string_view engine_name(Dialect dialect,
                             std::optional<quillet_core::store::ServerKind> server_kind);
std::string_view env_name(EnvTag env);

/// A table's name as the window shows it: bare in the default schema, else after its schema and a
/// dot. A part that holds a dot or a double quote is quoted, and what draws nothing or reorders its
/// neighbours shows as a mark, so that no name reads as another.
std::string table_name(const SchemaInfo& schema, const TableId& id);

/// An element key for a name that comes from outside. Different names give different keys, and
/// none reads as a path or a selector.
std::string data_key(std::string_view name);

}  // namespace quillet::views
