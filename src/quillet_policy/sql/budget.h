// The work that one reading of a statement may do, charged by the parser for each token it takes
// and by the binder for each element it scans: a check refused once its steps are spent, or
// once its limits' poll says that the call has gone or has no time left.
#pragma once

#include <cstddef>

#include "quillet_policy/limits.h"

namespace quillet_policy::sql {

/// One thread's, for one reading of a call's statements.
class Budget {
 public:
  /// Polls at once, so that a call stopped before its check starts is refused before any work.
  explicit Budget(const Limits& limits);
  Budget(const Budget&) = delete;
  Budget& operator=(const Budget&) = delete;

  /// Refuses the check once it has no steps left, or once the poll interrupts it.
  void spend(std::size_t steps) {
    spent_ += steps;
    if (spent_ >= next_check_) check();
  }

 private:
  void check();

  const Limits& limits_;
  std::size_t spent_ = 0;
  std::size_t next_check_ = 0;
};

}  // namespace quillet_policy::sql
