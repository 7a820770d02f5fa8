// Binding one statement of the tree: a query, a write or a schema change, each to its binder.
#include "quillet_policy/analyze/bind.h"

#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::analyze {

BoundStatement bind(Context& context, const sql::Statement& statement) {
  // The agent sees the order of the rows it reads.
  auto [outputs, effects] = bind_statement(context, statement, nullptr, Naming::Agent, Order::Seen);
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
