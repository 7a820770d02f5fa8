// The current connection's schema, which a write of the SQL editor may have changed.
#pragma once

#include "quillet/state/app.h"

namespace quillet::ops {

/// Loads the current connection's schema again, and then its open table's page.
void load_schema(App& app);

void apply(App& app, model::msg::Schema schema);

}  // namespace quillet::ops
