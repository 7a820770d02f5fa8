// PostgreSQL's catalog read into a schema snapshot, on any connection to it.
#pragma once

#include "quillet_core/db/connection.h"

namespace quillet_core::db::introspect {

DriverResult<quillet_data::SchemaInfo> postgres(Connection& connection);

/// The types to cast edited values to: without length or precision, and with domains resolved,
/// because an explicit cast cuts over-long text silently where storing it is refused.
DriverResult<ColumnTypes> postgres_cast_types(Connection& connection,
                                              const quillet_data::TableId& table);

}  // namespace quillet_core::db::introspect
