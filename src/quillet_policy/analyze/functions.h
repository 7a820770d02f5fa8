// Which functions agents may call, and what the analyzer must know of each: whether it
// aggregates, whether its result follows the order of its input or the clock, and the columns of
// one that stands in a FROM clause.
#pragma once

#include <vector>

#include "quillet_policy/model.h"
#include "quillet_policy/sql/tree.h"

namespace quillet_policy::analyze {

enum class FunctionKind : std::uint8_t { Scalar, Aggregate, Unknown };

/// Refuses a function that is neither a harmless built-in nor among the policy's extra ones, and
/// settles how its name is printed. Aggregates are told apart on MySQL only, where it matters.
/// SQLite's functions count from the version that the library has.
FunctionKind allow_function(const model::DialectSettings& settings, const model::Policy& policy,
                            sql::Call& call);

/// Whether an allowed function, called without OVER, takes a group's rows rather than a value.
bool is_aggregate(model::Dialect dialect, const sql::Call& call);
/// Whether an aggregate's result depends on the order in which its rows come.
bool orders_its_input(const sql::Call& call);
/// Whether a function reads the clock each time a row calls it, so that its values follow the
/// order in which the engine reaches the rows.
bool reads_clock_per_row(model::Dialect dialect, const sql::Call& call);
/// Whether a function gives each call the next value of a sequence that the session keeps, such
/// as MySQL's RAND, so that which row gets which value follows the order in which the engine
/// reaches the rows.
bool draws_per_row(model::Dialect dialect, const sql::Call& call);
/// Whether a function of that name may give each call a value of its own, drawn or counted,
/// whatever its arguments: a random number, a sequence's next value, the clock. The developer's own
/// functions may, for all the guard knows.
bool gives_each_call_its_own(model::Dialect dialect, const model::Policy& policy,
                             std::string_view name);
/// Whether a window function tells apart the rows that its window's keys tie.
bool numbers_rows(const sql::Call& call);

/// The columns of an allowed function in a FROM clause, where it goes by `alias`. None if it can't
/// stand there.
std::vector<sql::Name> table_function_columns(model::Dialect dialect, const sql::Call& call,
                                              sql::Name alias);

}  // namespace quillet_policy::analyze
