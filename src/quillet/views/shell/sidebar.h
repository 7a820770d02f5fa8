// The leading pane: the connections, the current one's tables and views, and the agents' pages.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

El sidebar(const App& app, Ui ui);

/// Opens the connection sheet on its first step, which offers a URL found on the clipboard.
void open_new_sheet(App& app, Tx& tx);
/// Ctrl+F outside the grid: to the table filter.
void focus_table_filter(App& app);

}  // namespace quillet::views
