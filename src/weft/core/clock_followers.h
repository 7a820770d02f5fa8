// A window's virtual clock as the media that follow it between frames see it: recordings, and
// audio elements, which have no picture for paint to pull.
#pragma once

#include <memory>
#include <vector>

namespace weft {

/// Something that moves with a virtual clock, once per frame step.
class ClockFollower {
 public:
  virtual void follow_clock(double clock) = 0;

 protected:
  ~ClockFollower() = default;
};

/// Where a follower joins one window's virtual clock. It never keeps a follower alive.
class ClockSubscription {
 public:
  /// Joining twice counts once.
  virtual void join(const std::shared_ptr<ClockFollower>& follower) = 0;

 protected:
  ~ClockSubscription() = default;
};

/// The followers of one virtual clock, which its owner steps on the thread that runs its frames.
class ClockFollowers final : public ClockSubscription {
 public:
  void join(const std::shared_ptr<ClockFollower>& follower) override;
  /// Hands `clock` to every follower still alive, in the order they joined.
  void step(double clock);

 private:
  std::vector<std::weak_ptr<ClockFollower>> followers_;
};

}  // namespace weft
