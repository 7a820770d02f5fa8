#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// While a cell is being edited, lays its editor over it.
void cell_editor(const App& app, Ui ui);

}  // namespace quillet::views
