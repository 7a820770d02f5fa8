#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The panel of writes that wait for the developer.
El approvals_view(const App& app, Ui ui);

}  // namespace quillet::views
