// The guard around an agent's statements.
#pragma once

#include <functional>
#include <vector>

#include "quillet_core/db/pool.h"
#include "quillet_data/dialect.h"
#include "quillet_policy/verdict.h"

namespace quillet_core::db::plan {

/// Given the means to cut the statements off while they run, and later nothing, when they may no
/// longer be cut off.
using OnRunning = std::function<void(std::function<void()> sever)>;

/// See `Db::execute_plan`. `checked_under` is what the plan's statements were checked under.
Result<std::vector<value::QueryResult>> execute(Pool& pool, Borrower borrower,
                                                const quillet_policy::verdict::Plan& plan,
                                                const quillet_policy::model::Policy& policy,
                                                const quillet_data::DialectSettings& checked_under,
                                                ResultBounds bounds,
                                                const OnRunning& on_running = nullptr);

}  // namespace quillet_core::db::plan
