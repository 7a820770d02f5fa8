// The time as the state sees it.
#pragma once

#include <ctime>

#include "base/utc_time.h"

namespace quillet::state {

/// The window's clock, and the calendar time it stands for. Ops and views read the time here and
/// nowhere else, so that what a frame shows and when its ticks wake the window agree. Until the
/// window is on a real screen the calendar counts the window's seconds from `start`, which makes a
/// headless run, whose window clock is virtual, show the same ages every time.
class Clock {
 public:
  explicit Clock(base::UtcTime start = base::UtcTime::now()) : start_(start), wall_(start) {}

  /// Seconds on the window's clock.
  double now() const { return now_; }
  /// The calendar time at `now()`.
  base::UtcTime wall() const { return wall_; }
  /// `time` as the local clock of the zone that the system names shows it.
  std::tm local(base::UtcTime time) const;

  /// Moves both to `now` on the window's clock.
  void advance(double now);
  /// From the next `advance` on, the calendar is the system's, which goes on while the computer
  /// sleeps and follows its corrections.
  void follow_system_calendar() { system_calendar_ = true; }

 private:
  base::UtcTime start_;
  double now_ = 0;
  base::UtcTime wall_;
  bool system_calendar_ = false;
};

}  // namespace quillet::state
