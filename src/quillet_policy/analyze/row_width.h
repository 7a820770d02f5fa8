// How wide a PostgreSQL row can grow. A row must fit in a page, and a long value is compressed, or
// moved out of the row, only once the whole row passes a threshold: so whether a write fits can
// depend on every value of the row, hidden and masked ones too. Bounded by the column types alone,
// it can't.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "quillet_policy/schema.h"

namespace quillet_policy::analyze {

/// The most bytes that a row with these columns takes in a page once every long value has been
/// moved out of it, spelt as the database reports the types or as a statement writes them. None
/// when a type keeps its values in the row, however long they are.
std::optional<std::size_t> widest_row(std::span<const schema::ColumnInfo> columns);

/// Whether a row of these columns could be too wide for a page.
bool may_outgrow_page(std::span<const schema::ColumnInfo> columns);

}  // namespace quillet_policy::analyze
