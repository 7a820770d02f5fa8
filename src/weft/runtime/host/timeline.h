#pragma once

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace weft::runtime {

/// The runtime's clock and the times at which it wants a frame, in seconds since its start.
/// The clock is virtual, moved only by frame steps, until a host lends it a real one.
class Timeline {
 public:
  /// No two timer-driven frames are closer than this.
  static constexpr double kShortestTimerGap = 0.016667;

  /// A motion that starts later, while nothing needs frames until then.
  struct MotionWait {
    /// On this clock.
    double deadline = 0;
    /// On the motion clock.
    double start = 0;
  };

  /// `origin` is where the real clock's zero lies on the monotonic clock that input is stamped on.
  void use_real_clock(std::function<double()> seconds_since_start, double origin = 0) {
    real_clock_ = std::move(seconds_since_start);
    origin_ = origin;
  }
  bool is_real() const { return static_cast<bool>(real_clock_); }

  /// The time of the current frame step, or of the last one.
  double clock() const { return clock_; }
  /// The time right now: for input, which arrives between frames.
  double now() const { return is_real() ? real_clock_() : clock_; }
  /// When the input being handled was made, on this clock, or now when none is. Clicks count
  /// their intervals by it: a busy thread may handle a press well after the person made it.
  double input_time() const;
  /// Moves a virtual clock to `time`, and a real one to now.
  void advance_to(double time) { clock_ = is_real() ? real_clock_() : time; }

  void wake_at(double time);
  /// Schedules each delay from `base`, and empties the list.
  void wake_after(std::vector<double>& delays, double base);
  /// Ascending.
  std::span<const double> wakes() const { return wakes_; }
  bool wake_due(double time) const { return !wakes_.empty() && wakes_.front() <= time; }
  void drop_due_wakes();
  /// The first timer wake or delayed motion start.
  std::optional<double> next_wake() const;
  /// When the host's timer should fire, if at all.
  std::optional<double> timer_deadline() const;

  // A timer frame is latched when the application was polled for it between frames; the frame
  // then does not poll a second time.
  void latch_timer_frame() { latched_at_ = clock_; }
  bool timer_frame_latched() const { return latched_at_.has_value(); }
  /// Returns when the dropped frame was latched.
  std::optional<double> unlatch_timer_frame();
  void forget_timer_frame() { latched_at_ = polled_at_ = std::nullopt; }
  /// Consumes the latch at the start of a frame step; true when its poll still stands.
  bool frame_polled();

  std::optional<MotionWait> motion_wait;

 private:
  std::function<double()> real_clock_;
  double origin_ = 0;
  double clock_ = 0;
  std::vector<double> wakes_;
  std::optional<double> latched_at_;
  std::optional<double> polled_at_;
};

}  // namespace weft::runtime
