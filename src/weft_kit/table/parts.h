#pragma once

// The pieces that `Table::build` puts together.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "weft_kit/table/table.h"

namespace weft_kit::table {

using SharedSpec = std::shared_ptr<const TableSpec>;

/// The box of a header cell or a body cell: the column's width, padding and alignment.
El column_box(const TableColumn& column, Width width, float padding);

/// The version of the columns built, which the rows and the header show.
el::StateReader<std::uint64_t()> columns_version(const SharedSpec& table);

/// The header row, in a list of its own so that it is built again with the rows.
El header(const SharedSpec& table);
El body_row(const SharedSpec& table, weft::StatesRef states, std::size_t row);

}  // namespace weft_kit::table
