#include "weft/platform/qt/refresh_cadence.h"

#include <cmath>

namespace weft::platform::qt {

event::FrameTick RefreshCadence::refreshed(std::uint64_t ust, std::uint64_t msc, double now,
                                           double fallback) {
  samples_[count_ % samples_.size()] = {ust, msc};
  ++count_;
  const double period_seen = period().value_or(fallback);
  // The server's clock is the monotonic one, as ours is; a server elsewhere keeps another.
  double refresh = static_cast<double>(ust) * 1e-6;
  if (std::abs(refresh - now) > 1) refresh = now;
  return {refresh + period_seen, period_seen};
}

std::optional<double> RefreshCadence::period() const {
  if (count_ < 2) return std::nullopt;
  const Sample& newest = samples_[(count_ - 1) % samples_.size()];
  const Sample& oldest = samples_[count_ > samples_.size() ? count_ % samples_.size() : 0];
  if (newest.msc <= oldest.msc || newest.ust <= oldest.ust) return std::nullopt;
  const double period = static_cast<double>(newest.ust - oldest.ust) * 1e-6 /
                        static_cast<double>(newest.msc - oldest.msc);
  // From a 1000 Hz display to a sleeping one's one tick a second, and a little more.
  if (period < 1e-3 || period > 2) return std::nullopt;
  return period;
}

}  // namespace weft::platform::qt
