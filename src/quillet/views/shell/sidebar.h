// The leading pane: the connections, the current one's tables and views, and the agents' pages.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

El sidebar(const App& app, Ui ui);

}  // namespace quillet::views
