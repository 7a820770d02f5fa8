#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The open table's rows, and the dialogs that add and delete them. Needs an open table.
El data_view(const App& app, Ui ui);

}  // namespace quillet::views
