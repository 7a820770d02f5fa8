#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The current connection's tables and columns, each with its rule and with what agents get from
/// it. A virtual list: make it the child of a scroll viewport.
El table_rules(const App& app, Ui ui, bool roomy);

}  // namespace quillet::views
