#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// What agents may do with the current connection, whose schema may be missing.
El access_view(const App& app, Ui ui);

}  // namespace quillet::views
