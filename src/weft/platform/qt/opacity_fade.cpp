// A window's fade in or out, as the host asks for it with a target and a time: the opacity is
// stepped on a timer at the screen's refresh and read off a clock of its own, so a late step jumps
// ahead rather than stretching the fade, and the last step lands on the target exactly.

#include "weft/platform/qt/opacity_fade.h"

#include <QScreen>
#include <algorithm>
#include <utility>

namespace weft::platform::qt {

OpacityFade::OpacityFade(std::function<void(float)> apply) : apply_(std::move(apply)) {
  QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { step(); });
}

void OpacityFade::pace(const QScreen* screen) {
  const double hertz = screen && screen->refreshRate() > 0 ? screen->refreshRate() : 60;
  timer_.setInterval(std::max(1, static_cast<int>(1000 / hertz)));
}

void OpacityFade::start(float from, float to, double seconds) {
  from_ = from;
  to_ = to;
  seconds_ = seconds;
  clock_.start();
  timer_.start();
}

void OpacityFade::step() {
  const double done = std::min(static_cast<double>(clock_.nsecsElapsed()) * 1e-9 / seconds_, 1.0);
  if (done >= 1) timer_.stop();
  apply_(done >= 1 ? to_ : from_ + (to_ - from_) * static_cast<float>(done));
}

}  // namespace weft::platform::qt
