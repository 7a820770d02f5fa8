// SQLite's catalog read into a schema snapshot, on any connection to a database file.
#pragma once

#include "quillet_core/db/connection.h"

namespace quillet_core::db::introspect {

DriverResult<quillet_data::SchemaInfo> sqlite(Connection& connection);

}  // namespace quillet_core::db::introspect
