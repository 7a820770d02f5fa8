/*
 * Moves the cursors of the grid and of the SQL result, copies from both, and starts edits and
 * deletes in the grid. The two key handlers return whether they took the event, and share
 * `column_after_key` for the sideways step and `copy_selection` for the copy. The grid keeps its
 * cursor as a row index and a column name in `cursor_cell`, the SQL result as a row key in
 * `table_state` and a column index.
 */
#include "quillet/ops/tables.h"

#include <algorithm>

#include "quillet/ops/grid.h"
#include "quillet/ops/value_text.h"

namespace quillet::ops {
namespace {

using state::Grid;
using state::SqlTab;
using weft::Key;
using weft::KeyEvent;
using weft::el::Tx;

void copy_selection(const QueryResult& result, std::span<const std::size_t> rows,
                    const Value* cursor, Tx& tx) {
  if (rows.size() > 1) {
    tx.copy(rows_text(result, rows));
  } else if (cursor) {
    tx.copy(copied_text(*cursor));
  }
}

bool move_sideways(App& app, const KeyEvent& event, Tx& tx) {
  Grid& grid = app.grid;
  const auto current = cursor_column(grid);
  const auto target = column_after_key(event, current.value_or(0), grid.page.columns.size());
  if (!target || grid.page.rows.empty()) return false;
  if (current) {
    place_cursor(app, grid.cursor_cell->row, *target);
  } else {
    // With no cursor yet, the key only puts one on the first cell, whichever way it points. That
    // `target` is set already means there is a column 0, so `place_cursor` accepts it and
    // `cursor_cell` can be read below.
    grid.table_state.select(grid.row_keys.front());
    place_cursor(app, 0, 0);
  }
  grid.table_state.reveal_row(grid.row_keys[grid.cursor_cell->row], tx);
  grid.table_state.reveal_column(column_key(*cursor_column(grid)), tx);
  return true;
}

// Needs a result to show: `show_result` fills `row_keys` only if `active_result` is in range, so
// `result_keys` first checks that they aren't empty.
const QueryResult& shown_result(const SqlTab& sql) {
  return sql.results[sql.active_result];
}

void copy_from_result(const SqlTab& sql, Tx& tx) {
  const QueryResult& result = shown_result(sql);
  std::vector<std::size_t> rows;
  const Value* cursor = nullptr;
  // `row_keys` runs parallel to the result's rows, so one index serves both.
  for (std::size_t row = 0; row < sql.row_keys.size(); ++row) {
    if (sql.table_state.is_selected(sql.row_keys[row])) rows.push_back(row);
    if (sql.table_state.cursor == sql.row_keys[row]) cursor = &result.rows[row][sql.cursor_column];
  }
  copy_selection(result, rows, cursor, tx);
}

}  // namespace

std::optional<std::size_t> column_after_key(const KeyEvent& event, std::size_t column,
                                            std::size_t count) {
  if (count == 0 || event.modifiers.alt) return std::nullopt;
  // With `cmd` the step is the whole width, and the clamps below do the rest: of 5 columns, from
  // column 3, Left gives 3 - min(3, 5) = 0 and Right gives min(8, 4) = 4. At an edge the same
  // column comes back rather than none, so the key still counts as taken.
  const std::size_t step = event.modifiers.cmd ? count : 1;
  if (event.key == Key::Left) return column - std::min(column, step);
  if (event.key == Key::Right) return std::min(column + step, count - 1);
  return std::nullopt;
}

void place_cursor(App& app, std::size_t row, std::size_t column) {
  const auto& columns = app.grid.page.columns;
  if (column < columns.size()) app.grid.cursor_cell = {row, columns[column].name};
}

void follow_row(App& app, const std::string& key) {
  const Grid& grid = app.grid;
  const auto row = std::ranges::find(grid.row_keys, key) - grid.row_keys.begin();
  place_cursor(app, row, cursor_column(grid).value_or(0));
}

void edit_cursor_cell(App& app, Tx& tx) {
  const Grid& grid = app.grid;
  if (!cursor_value(grid)) return;
  const auto [row, column] = *grid.cursor_cell;
  begin_edit(app, row, column);
  reveal_cursor_cell(app, tx);
  tx.instant();
}

void copy_from_grid(App& app, Tx& tx) {
  copy_selection(app.grid.page, selected_rows(app), cursor_value(app.grid), tx);
}

bool grid_keys(App& app, const KeyEvent& event, Tx& tx) {
  if (event.key.is_command('c')) {
    copy_from_grid(app, tx);
  } else if (event.key == Key::Delete && !event.modifiers.any()) {
    ask_to_delete(app);
  } else if ((event.key == Key::Home || event.key == Key::End) && event.modifiers.cmd &&
             !event.modifiers.shift && !event.modifiers.alt) {
    jump_to_end(app, event.key == Key::End);
  } else {
    // An Enter that is still held from saving must not open the editor again.
    return (event.key == Key::Enter && tx.input.repeat) || move_sideways(app, event, tx);
  }
  return true;
}

void place_result_cursor(App& app, std::size_t column) {
  if (column < app.sql.shapes.size()) app.sql.cursor_column = column;
}

bool result_keys(App& app, const KeyEvent& event, Tx& tx) {
  SqlTab& sql = app.sql;
  if (sql.row_keys.empty()) return false;
  if (event.key.is_command('c')) {
    copy_from_result(sql, tx);
    return true;
  }
  const auto column = column_after_key(event, sql.cursor_column, sql.shapes.size());
  if (!column) return false;
  if (sql.table_state.cursor) {
    sql.cursor_column = *column;
  } else {
    // The first press leaves `cursor_column` alone and only selects a row, since `reveal_row`
    // below reads the cursor.
    sql.table_state.select(sql.row_keys.front());
  }
  sql.table_state.reveal_row(*sql.table_state.cursor, tx);
  sql.table_state.reveal_column(column_key(sql.cursor_column), tx);
  return true;
}

}  // namespace quillet::ops
