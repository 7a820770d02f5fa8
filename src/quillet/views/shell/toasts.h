// The window's transient messages, in its corner.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// Appended to the overlays, last, `right` points from the window's trailing edge.
void toasts(const App& app, Ui ui, float right);

}  // namespace quillet::views
