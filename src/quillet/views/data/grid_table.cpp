#include "quillet/views/data/grid_table.h"

#include <algorithm>

#include <fmt/core.h>

#include "quillet/ops/grid.h"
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
    if (std::ranges::count(table->primary_key, grid.page.columns[index].name) > 0) {
      columns[index].icon = &icons::kKey;
      columns[index].width.amount += 8;
      columns[index].help += " · primary key";
    }
  }
  return columns;
}

void place_cursor(App& app, std::size_t row, std::size_t column) {
  const auto& columns = app.grid.page.columns;
  if (column < columns.size()) app.grid.cursor_cell = {row, columns[column].name};
}

void follow_row(App& app, const std::string& key) {
  const Grid& grid = app.grid;
  const auto row = std::ranges::find(grid.row_keys, key) - grid.row_keys.begin();
  place_cursor(app, row, ops::cursor_column(grid).value_or(0));
}

void sort_by_header(App& app, const std::string& key, SortDir direction, Tx& tx) {
  const auto& columns = app.grid.page.columns;
  for (std::size_t index = 0; index < columns.size(); ++index) {
    if (column_key(index) != key) continue;
    ops::sort_by(app, backend::Page::Sort{columns[index].name, direction == SortDir::Asc});
    return scroll_grid_to_top(tx);
  }
}

bool move_sideways(App& app, const KeyEvent& event, Tx& tx) {
  Grid& grid = app.grid;
  const auto current = ops::cursor_column(grid);
  const auto target = column_after_key(event, current.value_or(0), grid.page.columns.size());
  if (!target || grid.page.rows.empty()) return false;
  if (current) {
    place_cursor(app, grid.cursor_cell->row, *target);
  } else {
    grid.table_state.select(grid.row_keys.front());
    place_cursor(app, 0, 0);
  }
  grid.table_state.reveal_row(grid.row_keys[grid.cursor_cell->row], tx);
  grid.table_state.reveal_column(column_key(*ops::cursor_column(grid)), tx);
  return true;
}

bool on_grid_key(App& app, const KeyEvent& event, Tx& tx) {
  if (event.key.is_command('c')) {
    copy_from_grid(app, tx);
  } else if (event.key == Key::Delete && !event.modifiers.any()) {
    ops::ask_to_delete(app);
  } else {
    // An Enter that is still held from saving must not open the editor again.
    return (event.key == Key::Enter && tx.input.repeat) || move_sideways(app, event, tx);
  }
  return true;
}

}  // namespace

El grid_table(const App& app, const Kit& kit) {
  const auto cell = [&kit](const App& later, std::size_t row, std::size_t column) {
    const Grid& grid = later.grid;
    const bool is_cursor = grid.cursor_cell && grid.cursor_cell->row == row &&
                           grid.cursor_cell->column == grid.page.columns[column].name;
    return value_cell(kit, grid.page.rows[row][column], is_cursor);
  };
  return Table(
             app, [](auto& later) -> auto& { return later.grid.table_state; },
             [](const App& later) { return later.grid.row_keys.size(); },
             [](const App& later, std::size_t row) { return later.grid.row_keys[row]; })
      .name("Rows of " + app.grid.open_table->name)
      .style(value_table_style(kit))
      .striped()
      .columns(grid_columns(app))
      .rows_version(app.grid.page_offset)
      .cell(cell)
      .on_sort(sort_by_header)
      .on_select(follow_row)
      .on_cell_press(place_cursor)
      .on_open([](App& later, const std::string&, Tx& tx) { edit_cursor_cell(later, tx); })
      .on_key(on_grid_key)
      .build(kit);
}

std::string cursor_cell_selector(const Grid& grid) {
  return fmt::format("rows/{}/{}", grid.row_keys[grid.cursor_cell->row],
                     column_key(*ops::cursor_column(grid)));
}

void edit_cursor_cell(App& app, Tx& tx) {
  const Grid& grid = app.grid;
  if (!ops::cursor_value(grid)) return;
  const auto [row, column] = *grid.cursor_cell;
  ops::begin_edit(app, row, column);
  ops::reveal_cursor_cell(app, tx);
  tx.instant();
}

void copy_from_grid(App& app, Tx& tx) {
  copy_selection(app.grid.page, ops::selected_rows(app), ops::cursor_value(app.grid), tx);
}

void scroll_grid_to_top(Tx& tx) {
  tx.scroll({.key = "grid/sideways/sheet/viewport", .y = 0});
}

}  // namespace quillet::views
