#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <functional>

class QScreen;

namespace weft::platform::qt {

/// Steps an opacity from one value to another over a time, once each refresh of a screen, handing
/// each value to the window that shows it. Main thread only, as its timer is.
class OpacityFade {
 public:
  /// `apply` takes each opacity as it comes, the target last.
  explicit OpacityFade(std::function<void(float)> apply);
  OpacityFade(const OpacityFade&) = delete;
  OpacityFade& operator=(const OpacityFade&) = delete;

  /// Steps at the refresh of `screen`, or 60 times a second without one that says.
  void pace(const QScreen* screen);
  void start(float from, float to, double seconds);
  void stop() { timer_.stop(); }

 private:
  void step();

  std::function<void(float)> apply_;
  QTimer timer_;
  QElapsedTimer clock_;
  double seconds_ = 0;
  float from_ = 1;
  float to_ = 1;
};

}  // namespace weft::platform::qt
