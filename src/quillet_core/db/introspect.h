// Each engine's catalog queries, on any connection to it.
#pragma once

#include <functional>
#include <string>

#include "quillet_core/db/connection.h"

namespace quillet_core::db::introspect {

DriverResult<quillet_data::SchemaInfo> postgres(Connection& connection);
/// Runs one of our own statements as plain text, not prepared.
using CatalogRead = std::function<DriverResult<value::QueryResult>(const std::string& sql)>;

DriverResult<quillet_data::SchemaInfo> mysql(const CatalogRead& read);
DriverResult<quillet_data::SchemaInfo> sqlite(Connection& connection);

/// The types to cast edited values to: without length or precision, and with domains resolved,
/// because an explicit cast cuts over-long text silently where storing it is refused.
DriverResult<ColumnTypes> postgres_cast_types(Connection& connection,
                                              const quillet_data::TableId& table);

}  // namespace quillet_core::db::introspect
