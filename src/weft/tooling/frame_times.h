#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace weft::tooling {

class Stopwatch {
 public:
  double ms() const {
    return std::chrono::duration<double, std::milli>(Clock::now() - start_).count();
  }

 private:
  using Clock = std::chrono::steady_clock;
  Clock::time_point start_ = Clock::now();
};

/// How long each frame of a run took, in milliseconds.
class FrameTimes {
 public:
  void add(double ms, bool animating);

  /// For the closing report; both need at least one frame.
  std::string overall() const;
  std::string by_activity() const;

 private:
  std::vector<double> all_;
  // Without the first frame.
  std::vector<double> animating_;
  std::vector<double> at_rest_;
};

}  // namespace weft::tooling
