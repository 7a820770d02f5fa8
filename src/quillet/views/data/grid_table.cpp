/*
 * Builds the table element for the loaded page of the open table and sends its events back to the
 * grid's operations. The callbacks read rows, row keys and table state from the app they are
 * handed, not from the one at build time. Columns are identified by keys made from their
 * positions, and both a header press and the cursor's selector go through those keys. A table must
 * be open.
 */
#include "quillet/views/data/grid_table.h"

#include <algorithm>

#include <fmt/core.h>

#include "quillet/ops/grid.h"
#include "quillet/ops/tables.h"
#include "quillet/views/data/value_table.h"
#include "quillet/views/shared/icons.h"

namespace quillet::views {
namespace {

using state::Grid;
using weft_kit::table::SortDir;

std::vector<TableColumn> grid_columns(const App& app) {
  const Grid& grid = app.grid;
  const TableInfo* table = app.open_table_info();
  std::vector<TableColumn> columns = value_columns(grid.page, grid.shapes);
  for (std::size_t index = 0; index < columns.size(); ++index) {
    columns[index].sortable = true;
    // Matched by name, so each column of a composite primary key gets the icon, the extra width
    // and the help.
    if (std::ranges::count(table->primary_key, grid.page.columns[index].name) > 0) {
      columns[index].icon = &icons::kKey;
      columns[index].width.amount += 8;
      columns[index].help += " · primary key";
    }
  }
  return columns;
}

// Maps the header's key back to a column name, which is what the sort is made of. A key that fits
// no column changes nothing and doesn't scroll.
void sort_by_header(App& app, const std::string& key, SortDir direction, Tx& tx) {
  const auto& columns = app.grid.page.columns;
  for (std::size_t index = 0; index < columns.size(); ++index) {
    if (column_key(index) != key) continue;
    ops::sort_by(app, model::Page::Sort{columns[index].name, direction == SortDir::Asc});
    return scroll_grid_to_top(tx);
  }
}

}  // namespace

El grid_table(const App& app, const Kit& kit) {
  // `kit` is held by reference, so it must outlive the calls to this.
  const auto cell = [&kit](const App& later, std::size_t row, std::size_t column) {
    const Grid& grid = later.grid;
    const bool is_cursor = grid.cursor_cell && grid.cursor_cell->row == row &&
                           grid.cursor_cell->column == grid.page.columns[column].name;
    return value_cell(kit, grid.page.rows[row][column], is_cursor);
  };
  // For the version below, offset 200 gives 400 from the start and 401 from the end, so the two
  // never clash.
  return Table(
             app, [](auto& later) -> auto& { return later.grid.table_state; },
             [](const App& later) { return later.grid.row_keys.size(); },
             [](const App& later, std::size_t row) { return later.grid.row_keys[row]; })
      .name("Rows of " + app.grid.open_table->name)
      .style(value_table_style(kit))
      .striped()
      .columns(grid_columns(app))
      // The rows' keys follow from where the page lies, and from which end that is counted.
      .rows_version(app.grid.page_offset * 2 + (app.grid.page_from_end ? 1 : 0))
      .cell(cell)
      .on_sort(sort_by_header)
      .on_select(ops::follow_row)
      .on_cell_press(ops::place_cursor)
      .on_open([](App& later, const std::string&, Tx& tx) { ops::edit_cursor_cell(later, tx); })
      .on_key(ops::grid_keys)
      .build(kit)
      .focus_start();
}

// Row key first, then column key. The cursor's row must lie within `row_keys`.
std::string cursor_cell_selector(const Grid& grid) {
  return fmt::format("rows/{}/{}", grid.row_keys[grid.cursor_cell->row],
                     column_key(*ops::cursor_column(grid)));
}

void scroll_grid_to_top(Tx& tx) {
  // The path must match the keys inside the built table.
  tx.scroll({.key = "grid/sideways/sheet/viewport", .y = 0});
}

}  // namespace quillet::views
