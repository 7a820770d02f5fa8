// The main window: what the framework calls to draw the application and to keep it current.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::shell {

weft::el::El view(const App& app, weft::runtime::Cx& cx);

/// Applies what jobs and the clock have brought, and answers whether the window must change.
bool poll(App& app, weft::el::Tx& tx, double now);

/// The window's shortcuts, and then those of the view that shows.
bool on_key(App& app, const weft::KeyEvent& event, weft::el::Tx& tx);

}  // namespace quillet::shell
