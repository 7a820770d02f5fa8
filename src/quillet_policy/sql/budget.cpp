// The budget's checkpoint: the steps counted against the limit, and the poll that ends a check
// whose call has gone or whose time has run out, each with the denial that says so.
#include "quillet_policy/sql/budget.h"

#include <algorithm>

#include "quillet_policy/sql/refusal.h"

namespace quillet_policy::sql {

Budget::Budget(const Limits& limits) : limits_(limits) {
  check();
}

void Budget::check() {
  if (spent_ > limits_.steps) refuse_as_too_complex();
  switch (limits_.poll ? limits_.poll() : Interruption::None) {
    case Interruption::None: break;
    case Interruption::Stopped:
      refuse("the call was stopped before its SQL was checked", std::nullopt);
    case Interruption::OutOfTime:
      refuse("the SQL could not be checked within the connection's statement timeout",
             "Split it into smaller statements and send them one call at a time, or ask the "
             "developer for a longer timeout.");
  }
  next_check_ = std::min(spent_ + std::max<std::size_t>(limits_.poll_every, 1), limits_.steps + 1);
}

}  // namespace quillet_policy::sql
