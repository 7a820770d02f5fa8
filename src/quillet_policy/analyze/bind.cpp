// Binding one statement of the tree: a query, a write or a schema change, each to its binder.
#include "quillet_policy/analyze/bind.h"

#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {

BoundStatement bind(Context& context, const sql::Statement& statement) {
  context.queries = 0;
  context.sources = 0;
  context.limited_indexes.clear();
  context.merges_rows = false;
  // The agent sees the order of the rows it reads.
  auto [outputs, effects] = bind_statement(context, statement, nullptr, Naming::Agent, Order::Seen);
  // A query of one table without subqueries that merges no rows reads all the rows that its
  // conditions pick, or stops after a number of them in the order of visible keys, so whatever
  // index the engine takes shows nothing.
  if (std::holds_alternative<sql::Query*>(statement) && context.queries == 1 &&
      context.sources == 1 && !context.merges_rows) {
    for (sql::TableRef* ref : context.limited_indexes) {
      ref->limits_indexes = false;
      ref->usable_indexes.clear();
    }
  }
  if (context.settles_order && effects.reads_clock_per_row &&
      reads_concealing_table(context, effects)) {
    sql::refuse("a clock read for each row tells the order in which the database reads rows",
                "Use now() or CURRENT_TIMESTAMP, which keep one time for the whole statement.");
  }
  if (context.settles_order && effects.draws_per_row && reads_concealing_table(context, effects)) {
    sql::refuse(
        "RAND gives each row the next number of one sequence, which tells the order in "
        "which the database reads rows",
        "Leave RAND out of a statement that reads this table; pick rows by a key.");
  }
  if (context.is_sqlite() && effects.uses_boolean && effects.conceals_boolean_name) {
    sql::refuse("TRUE and FALSE are ambiguous here", "Write 1 and 0.");
  }
  return {std::move(outputs), std::move(effects)};
}

}  // namespace quillet_policy::analyze
