// The snapshot of a database as the rules let agents see it.
#pragma once

#include <string>
#include <string_view>

#include "quillet_data/schema.h"
#include "quillet_policy/model.h"

namespace quillet_policy {

/// The snapshot's types, by the name the rules use for them.
namespace schema = quillet_data;

/// A column type's name without its modifiers, array brackets and quotation marks: `"Order"[]`
/// and `varchar(40)` are `Order` and `varchar`.
std::string bare_type(std::string_view type);

/// The snapshot as agents may see it: without hidden tables, and without hidden columns in the
/// remaining tables, nor a primary key that holds one, nor the indexes and constraints that name
/// one, nor the row estimate of a table with a hidden or masked column. A column whose type bears
/// a hidden table's name, as a column of that table's PostgreSQL row type does, is given the type
/// "(not shown)". This copies the snapshot, so keep it off per-statement paths.
schema::SchemaInfo visible_schema(const schema::SchemaInfo& schema, const model::Policy& policy);

}  // namespace quillet_policy
