// The guard around an agent's statements.
#pragma once

#include <vector>

#include "quillet_core/db/pool.h"
#include "quillet_policy/verdict.h"

namespace quillet_core::db::plan {

/// See `Db::execute_plan`.
Result<std::vector<value::QueryResult>> execute(Pool& pool,
                                                const quillet_policy::verdict::Plan& plan,
                                                const quillet_policy::model::Policy& policy);

}  // namespace quillet_core::db::plan
