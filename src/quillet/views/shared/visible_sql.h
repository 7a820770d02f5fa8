// An agent's SQL shown so that what draws nothing or reorders its neighbours stands out.
#pragma once

#include <string_view>

#include "quillet/views/shared/ui.h"

namespace quillet::views {

/// A highlighted code block in which the marks stand out from text that only looks like one.
El visible_sql(const Kit& kit, std::string_view sql);

}  // namespace quillet::views
