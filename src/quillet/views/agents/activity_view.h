#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The audit log.
El activity_view(const App& app, Ui ui);

/// The keys that no element took while this view shows.
bool activity_keys(App& app, const KeyEvent& event, Tx& tx);

}  // namespace quillet::views
