#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The open table's columns. Needs an open table.
El structure_view(const App& app, Ui ui);

}  // namespace quillet::views
