// The guard around an agent's statements.
#pragma once

#include <functional>
#include <memory>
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

using Done = std::move_only_function<void(Result<std::vector<value::QueryResult>>)>;

/// Told on the thread that runs the statements, once their connection is in hand and before the
/// first of them starts.
using Connected = std::move_only_function<void()>;

/// The same, but it waits for a connection without holding the thread: see `Pool::acquire_parked`
/// for where `done` runs. What it is given by reference must outlive the wait, until `done` runs.
void execute_parked(const std::shared_ptr<Pool>& pool, Borrower borrower,
                    const quillet_policy::verdict::Plan& plan,
                    const quillet_policy::model::Policy& policy,
                    const quillet_data::DialectSettings& checked_under, ResultBounds bounds,
                    OnRunning on_running, base::Workers& workers, Connected connected, Done done);

}  // namespace quillet_core::db::plan
