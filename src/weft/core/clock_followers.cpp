/*
 * Keeps weak references to the followers of a clock and passes each new time to those still alive.
 */
#include "weft/core/clock_followers.h"

#include <algorithm>
#include <utility>

namespace weft {

void ClockFollowers::join(const std::shared_ptr<ClockFollower>& follower) {
  std::erase_if(followers_,
                [](const std::weak_ptr<ClockFollower>& kept) { return kept.expired(); });
  const bool known = std::ranges::any_of(followers_, [&](const std::weak_ptr<ClockFollower>& kept) {
    return kept.lock() == follower;
  });
  // A null follower is ignored.
  if (!known && follower) followers_.push_back(follower);
}

void ClockFollowers::step(double clock) {
  // These strong references keep followers alive through the calls, and a join that grows
  // `followers_` cannot disturb the loop below.
  std::vector<std::shared_ptr<ClockFollower>> alive;
  std::erase_if(followers_, [&](const std::weak_ptr<ClockFollower>& kept) {
    if (auto follower = kept.lock()) {
      alive.push_back(std::move(follower));
      return false;
    }
    return true;
  });
  // A follower may join others while it moves; they move from the next step.
  for (const std::shared_ptr<ClockFollower>& follower : alive) follower->follow_clock(clock);
}

}  // namespace weft
