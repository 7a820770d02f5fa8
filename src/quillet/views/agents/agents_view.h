#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The agent server, and the tokens that let agents in.
El agents_view(const App& app, Ui ui);

}  // namespace quillet::views
