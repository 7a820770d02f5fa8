// The name an engine gives a result column that has no alias.
#pragma once

#include "quillet_policy/analyze/context.h"

namespace quillet_policy::analyze {

/// The name that the engine gives to a result column without an alias. `source` is the expression
/// as it was written.
sql::Name default_column_name(Context& context, sql::Expr* expr, std::string_view source);

}  // namespace quillet_policy::analyze
