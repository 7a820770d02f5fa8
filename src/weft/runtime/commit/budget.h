#pragma once

// With WEFT_COMMIT_BUDGET_MS set, a commit that takes longer says so on standard error.

#include <cstdint>
#include <optional>
#include <string>

#include "weft/core/phase_timer.h"
#include "weft/runtime/host/reasons.h"

namespace weft::runtime {

/// Words the warnings, and lets at most one through per second.
class BudgetReporter {
 public:
  /// The line for a commit that ended at `now` (seconds), if it is due one.
  std::optional<std::string> report(double took_ms, double budget_ms, const PhaseTimes& phases,
                                    CommitWhy why, double now);

 private:
  std::optional<double> last_line_at_;
  std::uint32_t suppressed_ = 0;
};

/// Times the commit during which it lives. Commits inside another count towards that one.
class BudgetWatch {
 public:
  explicit BudgetWatch(CommitWhy why);
  BudgetWatch(const BudgetWatch&) = delete;
  BudgetWatch& operator=(const BudgetWatch&) = delete;
  ~BudgetWatch();

 private:
  CommitWhy why_;
  std::optional<double> started_at_;
};

}  // namespace weft::runtime
