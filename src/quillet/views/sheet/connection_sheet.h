// The sheet that adds a connection or edits a stored one.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// Adds the sheet to the overlays while it is open.
void connection_sheet(const App& app, Ui ui);

/// Opens the file dialog for a SQLite database; its answer goes on as a dropped file.
void choose_database_file(App& app, Tx& tx);

}  // namespace quillet::views
