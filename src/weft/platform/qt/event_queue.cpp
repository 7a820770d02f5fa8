#include "weft/platform/qt/event_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "weft/platform/platform.h"

namespace weft::platform::qt {
namespace {

/// Local display servers stamp input with the low 32 bits of the monotonic clock's milliseconds.
/// A stamp that cannot be one of those counts as now.
double time_of(quint64 timestamp) {
  constexpr std::uint32_t kOldestPlausible = 10'000;
  const double now = monotonic_seconds();
  const auto age = static_cast<std::uint32_t>(static_cast<quint64>(now * 1000) - timestamp);
  return timestamp != 0 && age < kOldestPlausible ? now - age / 1000.0 : now;
}

int milliseconds_until(double deadline) {
  constexpr double kLongest = 3'600'000;
  return static_cast<int>(
      std::clamp(std::ceil((deadline - monotonic_seconds()) * 1000), 0.0, kLongest));
}

}  // namespace

EventQueue::EventQueue() {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] { interrupt(); });
}

void EventQueue::push(WindowId window, Event::What what, quint64 timestamp) {
  events_.push_back({window, std::move(what), time_of(timestamp)});
  interrupt();
}

void EventQueue::interrupt() {
  interrupted_ = true;
  if (loop_.isRunning()) loop_.quit();
}

std::vector<Event> EventQueue::wait(std::optional<double> deadline) {
  const bool due = interrupted_ || (deadline && milliseconds_until(*deadline) == 0);
  if (due) {
    // Input is still collected, or a window that always has a frame due would never hear of it.
    loop_.processEvents();
  } else {
    if (deadline) timer_.start(milliseconds_until(*deadline));
    loop_.exec();
    timer_.stop();
  }
  interrupted_ = false;
  return std::exchange(events_, {});
}

}  // namespace weft::platform::qt
