// What the main card says when there is nothing to show yet, or something to suggest.
#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// The first start, without a connection: an invitation to add one.
El welcome(const App& app, const Kit& kit);
/// A connection that isn't open, or has no table.
El no_table(const App& app, const Kit& kit);
/// For a connection added in this run, whose agent access is still off.
std::optional<El> agent_nudge(const App& app, const Kit& kit);

}  // namespace quillet::views
