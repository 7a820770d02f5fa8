// The cursors and keys of the two tables of values: the open table's grid, and the SQL tab's
// result.
#pragma once

#include "quillet/state/app.h"
#include "weft/core/keys.h"
#include "weft/el/tx.h"

namespace quillet::ops {

/// Where Left or Right takes the cursor among `count` columns; with Ctrl, to the first or the last.
std::optional<std::size_t> column_after_key(const weft::KeyEvent& event, std::size_t column,
                                            std::size_t count);

/// Moves the grid's cursor to a cell of the page; a column that is not there is ignored.
void place_cursor(App& app, std::size_t row, std::size_t column);
/// Keeps the cursor's column as the selection moves to the row with that key.
void follow_row(App& app, const std::string& key);
/// Opens the cell editor over the cursor's cell, and brings it into sight.
void edit_cursor_cell(App& app, weft::el::Tx& tx);
/// Copies the selected rows if there are several, and else the cursor's value.
void copy_from_grid(App& app, weft::el::Tx& tx);
/// Ctrl+C, Delete, and Left and Right, which move the cursor.
bool grid_keys(App& app, const weft::KeyEvent& event, weft::el::Tx& tx);

void place_result_cursor(App& app, std::size_t column);
/// Ctrl+C, and Left and Right.
bool result_keys(App& app, const weft::KeyEvent& event, weft::el::Tx& tx);

}  // namespace quillet::ops
