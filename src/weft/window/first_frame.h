#pragma once

#include "weft/window/deadline.h"

namespace weft::window {

class FrameLoop;

/// Decides when a new window counts as ready: once the GPU has finished its first frame, or when
/// that frame is not to be had soon.
class FirstFrame {
 public:
  enum class News { None, Presented, GaveUp };

  void opened(double now);
  /// Each piece of news is told once for each window.
  News check(FrameLoop& frames, double now);
  Deadline deadline() const { return earliest({give_up_at_, look_again_at_}); }

 private:
  bool waiting_ = false;
  Deadline give_up_at_;
  Deadline look_again_at_;
};

/// Keeps a hidden launcher window drawn, at a slow pace, and holds its showing back until its
/// picture is up to date.
class Launcher {
 public:
  enum class Verdict { Wait, Reveal, TooLate };

  /// The state has changed, so the picture is old.
  void outdated() { outdated_ = true; }
  void request_reveal(double now);
  void cancel_reveal() { give_up_at_.reset(); }
  /// For every turn in which the window is hidden. A reveal that is too late stays requested.
  Verdict run(FrameLoop& frames, double now);
  Deadline deadline() const;

 private:
  bool revealing() const { return give_up_at_.has_value(); }

  bool outdated_ = true;
  double next_frame_at_ = 0;
  Deadline give_up_at_;
};

}  // namespace weft::window
