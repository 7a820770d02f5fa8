#pragma once

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// A tab for each statement of the last run.
El result_tabs(const state::SqlTab& sql, const Kit& kit);
/// The shown result, or whatever stands in for it. It fills the rest of its column.
El result_area(const App& app, const Kit& kit);

}  // namespace quillet::views
