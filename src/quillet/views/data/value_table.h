// What the data grid and the SQL result grid have in common.
#pragma once

#include "quillet/ops/grid.h"
#include "quillet/views/shared/ui.h"
#include "weft_kit/table/table.h"

namespace quillet::views {

using weft_kit::table::Table;
using weft_kit::table::TableColumn;

weft_kit::table::TableStyle value_table_style(const Kit& kit);

using ops::column_key;
std::vector<TableColumn> value_columns(const QueryResult& result,
                                       std::span<const state::ColumnShape> shapes);

/// The width that a column of mono cells needs to show this many characters whole.
float mono_width(std::size_t characters);

weft_kit::table::Cell value_cell(const Kit& kit, const Value& value, bool is_cursor);

/// Whether the pane with this key has too little room for labelled buttons.
bool is_narrow(Ui ui, std::string_view key);
/// A quiet line in a bar, cut to fit.
El bar_text(const Kit& kit, std::string text);

}  // namespace quillet::views
