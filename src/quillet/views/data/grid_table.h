#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The page as a table, with its cell cursor and keys.
El grid_table(const App& app, const Kit& kit);

/// The selector of the cursor's cell, which must exist.
std::string cursor_cell_selector(const state::Grid& grid);
/// For a change of page, order or filter.
void scroll_grid_to_top(Tx& tx);

}  // namespace quillet::views
