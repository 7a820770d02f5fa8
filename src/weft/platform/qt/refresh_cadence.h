#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "weft/platform/events.h"

namespace weft::platform::qt {

/// The refreshes that one run of a window's ticks has heard of, as the X server's Present extension
/// tells them, and the tick that each makes. The server stamps a refresh with its own clock and
/// counts them; the period comes from the last few of those, so one notice that the server sent
/// late moves it only a little. Not thread-safe.
class RefreshCadence {
 public:
  /// A new run starts: what came before says nothing of its refreshes.
  void clear() { count_ = 0; }

  /// The refresh counted `msc`, at `ust` microseconds on the server's clock, heard of at `now`
  /// seconds on ours. The tick is for the refresh after it; its period is `fallback` until the
  /// refreshes show one.
  event::FrameTick refreshed(std::uint64_t ust, std::uint64_t msc, double now, double fallback);

  /// Seconds, or none before two refreshes, or where they say nothing that could be a refresh.
  std::optional<double> period() const;

 private:
  struct Sample {
    std::uint64_t ust = 0;
    std::uint64_t msc = 0;
  };

  std::array<Sample, 8> samples_{};
  std::size_t count_ = 0;
};

}  // namespace weft::platform::qt
