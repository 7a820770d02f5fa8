#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The SQL editor and its results. Needs a current connection.
El sql_view(const App& app, Ui ui);

}  // namespace quillet::views
