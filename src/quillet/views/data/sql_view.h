#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The SQL editor and its results. Needs a current connection.
El sql_view(const App& app, Ui ui);

/// The keys that no element took while this view shows.
bool sql_keys(App& app, const KeyEvent& event, Tx& tx);

}  // namespace quillet::views
