/*
 * Counts commits and paints against their limits, and hands out the tickets that commits need.
 */
#include "weft/runtime/state/commit_budget.h"

#include "base/fatal.h"

namespace weft::runtime {

void CommitBudget::begin_step() {
  // The self-fed and filling counts are kept, since they run across steps.
  spent_ = {};
  refused_ = {};
  in_step_ = true;
}

void CommitBudget::begin_request(Use use) {
  // Other uses are limited per step, and a reset here would let them exceed that.
  base::require(use == Use::Route || use == Use::Reveal || use == Use::Glide || use == Use::Hold,
                "only routed actions, reveals and keeps are counted per request");
  spent_[index(use)] = 0;
}

bool CommitBudget::take(Use use) {
  if (!left(use)) {
    ++refused_[index(use)];
    return false;
  }
  ++spent_[index(use)];
  return true;
}

std::optional<CommitBudget::Ticket> CommitBudget::ticket(Use use) {
  base::require(use != Use::Paint, "painting commits nothing");
  if (!take(use)) return std::nullopt;
  return Ticket();
}

CommitBudget::Ticket CommitBudget::between_steps() const {
  base::require(!in_step_, "a frame step commits only within its budget");
  return Ticket();
}

bool CommitBudget::keeps_filling(bool filling) {
  // With a limit of 12, the 13th filling frame in a row answers false, as do later ones until a
  // step without filling resets the count.
  filling_frames_ = filling ? filling_frames_ + 1 : 0;
  return filling && filling_frames_ <= kFillingFrames;
}

}  // namespace weft::runtime
