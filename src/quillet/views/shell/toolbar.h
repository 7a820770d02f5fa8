// The bar above the main card: the connection's tabs, refresh, and the approvals panel's toggle.
#pragma once

#include "quillet/views/shared/ui.h"
#include "weft_kit/shell/toolbar.h"

namespace quillet::views {

weft_kit::shell::Toolbar toolbar(const App& app, Ui ui);

}  // namespace quillet::views
