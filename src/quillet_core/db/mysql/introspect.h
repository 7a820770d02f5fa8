// MySQL's and MariaDB's catalog read into a schema snapshot, through reads that the session sends
// as plain text.
#pragma once

#include <functional>
#include <string>

#include "quillet_core/db/connection.h"

namespace quillet_core::db::introspect {

/// Runs one of our own statements as plain text, not prepared.
using CatalogRead = std::function<DriverResult<value::QueryResult>(const std::string& sql)>;

DriverResult<quillet_data::SchemaInfo> mysql(const CatalogRead& read);

}  // namespace quillet_core::db::introspect
