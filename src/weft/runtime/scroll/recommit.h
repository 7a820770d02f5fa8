#pragma once

#include "weft/runtime/state/commit_budget.h"

namespace weft::runtime {

/// Lets scrolling mount the rows that it has moved to, without knowing the commit.
class Recommit {
 public:
  /// Commits with an empty sink. Every node index is stale afterwards.
  virtual void recommit(CommitBudget::Ticket ticket, bool instant = false) = 0;

 protected:
  ~Recommit() = default;
};

}  // namespace weft::runtime
