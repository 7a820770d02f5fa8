// The window's transient messages, in its corner.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// Appended to the overlays, last.
void toasts(const App& app, Ui ui);

}  // namespace quillet::views
