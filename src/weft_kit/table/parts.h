#pragma once

// The pieces that `Table::build` puts together.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "weft_kit/table/spec.h"

namespace weft_kit::table {

using SharedSpec = std::shared_ptr<const TableSpec>;

/// The box of a header cell or a body cell: the column's width, padding and alignment.
El column_box(const TableColumn& column, Width width, float padding);

/// The version of the columns built, which the rows and the header show.
el::StateReader<std::uint64_t()> columns_version(const SharedSpec& table);

/// A cell of the table named `name`, memoised under its column and its row's key, or without a key
/// for the header's, so that the cells of columns that stay built are reused when the window of
/// columns moves. `inputs` stands for all that the build reads besides the spec.
El memo_cell(const TableSpec& table, std::string_view name, std::optional<std::string_view> row_key,
             std::size_t column, std::uint64_t inputs, el::BuildRef build);

/// The header row, in a list of its own so that it is built again with the rows.
El header(const SharedSpec& table);
El body_row(const SharedSpec& table, weft::StatesRef states, std::size_t row);

}  // namespace weft_kit::table
