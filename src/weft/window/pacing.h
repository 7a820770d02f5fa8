#pragma once

#include <cstdint>
#include <optional>

// When a window draws, and how much time each frame covers. Times are seconds on the platform's
// clock, which these only ever get as arguments.
namespace weft::window {

/// Why a frame could not be drawn.
enum class Missed : std::uint8_t { Occluded, Timeout, Outdated, Refused };

/// Spaces frames one refresh apart, and backs off after a missed one. With no frame requested it
/// has no deadline, so an idle window sets no timer.
class FramePacer {
 public:
  void set_refresh_rate(double hertz);
  void request() { requested_ = true; }
  /// Answers whether there was one.
  bool take_request();
  bool requested() const { return requested_; }

  /// When the requested frame may start.
  std::optional<double> frame_due() const;
  /// Takes the request. The frame's time stays on the refresh grid unless a whole tick was missed.
  double begin_frame(double now);
  double next_tick() const { return next_tick_; }

  void presented();
  void missed(Missed why, double now);
  std::optional<double> retry_at() const { return retry_at_; }
  /// Answers whether the wait after a missed frame has just ended.
  bool take_retry(double now);
  /// Forgets the missed frames: the window's situation has changed.
  void reset();

 private:
  static constexpr double kFirstBackoff = 0.25;

  double period_ = 1.0 / 60;
  double next_tick_ = 0;
  bool requested_ = false;
  std::optional<double> retry_at_;
  double backoff_ = kFirstBackoff;
};

/// Turns the times of frames into the runtime's intervals.
class FrameClock {
 public:
  struct Interval {
    double idle = 0;
    double frame = 0;
  };

  /// The time up to `time` is never handed out.
  void hold(double time);
  /// While something moves, the real time since the last frame, though never a long stall's;
  /// otherwise just enough to start a motion.
  Interval step(double time, bool moving);

 private:
  double last_ = 0;
};

}  // namespace weft::window
