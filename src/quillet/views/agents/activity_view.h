#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The audit log.
El activity_view(const App& app, Ui ui);

}  // namespace quillet::views
