// The guard around an agent's statements.
#pragma once

#include <vector>

#include "quillet_core/db/pool.h"
#include "quillet_data/dialect.h"
#include "quillet_policy/verdict.h"

namespace quillet_core::db::plan {

/// See `Db::execute_plan`. `checked_under` is what the plan's statements were checked under.
Result<std::vector<value::QueryResult>> execute(Pool& pool, Borrower borrower,
                                                const quillet_policy::verdict::Plan& plan,
                                                const quillet_policy::model::Policy& policy,
                                                const quillet_data::DialectSettings& checked_under,
                                                ResultBounds bounds);

}  // namespace quillet_core::db::plan
