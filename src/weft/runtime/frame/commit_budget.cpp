/*
 * Counts the commits spent and refused for each use within a step; routing starts afresh with each
 * action.
 */
#include "weft/runtime/frame/commit_budget.h"

namespace weft::runtime {

void CommitBudget::begin_step() {
  spent_ = {};
  refused_ = {};
}

void CommitBudget::begin_action() {
  spent_[index(Use::Route)] = 0;
}

bool CommitBudget::take(Use use) {
  if (!left(use)) {
    ++refused_[index(use)];
    return false;
  }
  ++spent_[index(use)];
  return true;
}

bool CommitBudget::keeps_filling(bool filling) {
  // One call without filling ends the streak.
  filling_frames_ = filling ? filling_frames_ + 1 : 0;
  return filling && filling_frames_ <= kFillingFrames;
}

}  // namespace weft::runtime
