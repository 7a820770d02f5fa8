#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace weft::window {

/// Paces a window by the desktop's own ticks, each of which says when the next frame will reach
/// the screen. Times are seconds on the platform's clock. Main thread only: ticks arrive as
/// events, and the desktop sends them only while the link runs.
class DisplayLink {
 public:
  struct Next {
    enum class Kind : std::uint8_t {
      /// Draw for `time`, when the frame will be seen.
      Target,
      /// Draw at once, for no tick in particular.
      Now,
      /// Draw nothing: a later tick comes.
      Wait,
    };

    Kind kind = Kind::Now;
    double time = 0;
  };

  /// `switch_ticks` asks the desktop to start or stop them.
  explicit DisplayLink(std::function<void(bool)> switch_ticks)
      : switch_ticks_(std::move(switch_ticks)) {}

  /// A tick for a frame seen at `target`, `period` seconds after the one before. Answers whether
  /// it is news: one that comes before the last was taken only moves the target on.
  bool tick(double target, double period);
  /// Starts the ticks when they are stopped, and says what the coming frame should do.
  Next next_frame(double now);
  /// Whether a frame of the stopped link may draw at once, and start the link after it.
  bool defers_start(double now) const;
  void presented(double now) { last_present_ = now; }
  /// Frames have settled, or could not be drawn.
  void stop();
  bool running() const { return running_; }

  /// When a frame stops waiting for ticks that are late: a desktop may stop sending them without
  /// a word, and the window must not freeze on it.
  double overdue() const;

  double refresh_hz() const;
  double tick_after(double time) const;

 private:
  double period() const { return static_cast<double>(period_ns_) * 1e-9; }
  /// A share of the period, in whole nanoseconds, as seconds.
  double of_period(std::int64_t numerator, std::int64_t denominator) const {
    return static_cast<double>(period_ns_ * numerator / denominator) * 1e-9;
  }

  std::function<void(bool)> switch_ticks_;
  std::optional<double> pending_;
  std::optional<double> last_present_;
  std::optional<double> last_frame_;
  std::int64_t period_ns_ = 16'666'666;
  bool running_ = false;
};

}  // namespace weft::window
