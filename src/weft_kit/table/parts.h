#pragma once

// The pieces that `Table::build` puts together.

#include <cstddef>
#include <memory>

#include "weft_kit/table/table.h"

namespace weft_kit::table {

using SharedSpec = std::shared_ptr<const TableSpec>;

/// The box of a header cell or a body cell: the column's width, padding and alignment.
El column_box(const TableColumn& column, Width width, float padding);

El header_row(const Kit& kit, const SharedSpec& table, const TableState& state);
El body_row(const SharedSpec& table, weft::StatesRef states, std::size_t row);

}  // namespace weft_kit::table
