// The dialogs of the Data view. Each adds itself to the overlays while it is open.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

void insert_dialog(const App& app, Ui ui);
void delete_dialog(const App& app, Ui ui);

}  // namespace quillet::views
