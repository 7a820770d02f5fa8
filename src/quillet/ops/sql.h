// Running the SQL editor's text.
#pragma once

#include "quillet/state/app.h"

namespace quillet::ops {

/// The most rows kept of each statement's result.
inline constexpr std::uint32_t sql_row_cap = 1000;

void run_sql(App& app);
/// Cuts the run under way short: its statement is cancelled, and those after it don't start.
void stop_sql(App& app);
void show_result(App& app, std::size_t index);
/// Forgets the results, and those still to come. The editor keeps its text.
void clear_results(App& app);

void apply(App& app, model::msg::SqlResults run);

}  // namespace quillet::ops
