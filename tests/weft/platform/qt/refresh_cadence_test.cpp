#include "weft/platform/qt/refresh_cadence.h"

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace weft::platform::qt {
namespace {

constexpr double kFallback = 1.0 / 50;
/// 60 Hz, in the server's microseconds.
constexpr std::uint64_t kInterval = 16'667;
/// Some hours after the machine started.
constexpr std::uint64_t kStart = 12'345'000'000;

struct Refresh {
  std::uint64_t ust;
  std::uint64_t msc;
};

/// The ticks that a run makes of these refreshes, each heard of a millisecond after it.
std::vector<event::FrameTick> ticks_of(RefreshCadence& cadence,
                                       const std::vector<Refresh>& refreshes) {
  std::vector<event::FrameTick> ticks;
  for (const Refresh& each : refreshes) {
    const double heard = static_cast<double>(each.ust) * 1e-6 + 1e-3;
    ticks.push_back(cadence.refreshed(each.ust, each.msc, heard, kFallback));
  }
  return ticks;
}

/// Refreshes from `first` on: `count` of them, `step` counts apart, each stamped `late[n]`
/// microseconds after its time, as a busy server sends some of its notices.
std::vector<Refresh> refreshes(std::uint64_t first, int count, std::uint64_t step = 1,
                               const std::vector<std::int64_t>& late = {}) {
  std::vector<Refresh> made;
  for (int at = 0; at < count; ++at) {
    const std::uint64_t msc = first + at * step;
    const std::int64_t off = late.empty() ? 0 : late[at % late.size()];
    made.push_back(
        {static_cast<std::uint64_t>(static_cast<std::int64_t>(kStart + msc * kInterval) + off),
         msc});
  }
  return made;
}

TEST(RefreshCadence, TicksForTheRefreshAfterEachAtThePeriodThatTheRefreshesShow) {
  RefreshCadence cadence;
  const std::vector<Refresh> steady = refreshes(100, 12);
  const std::vector<event::FrameTick> ticks = ticks_of(cadence, steady);
  // One refresh shows no period yet: the display's is taken.
  EXPECT_EQ(ticks[0].period, kFallback);
  EXPECT_DOUBLE_EQ(ticks[0].target, static_cast<double>(steady[0].ust) * 1e-6 + kFallback);
  for (std::size_t at = 1; at < ticks.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_NEAR(ticks[at].period, 16'667e-6, 1e-12);
    EXPECT_NEAR(ticks[at].target, static_cast<double>(steady[at].ust) * 1e-6 + 16'667e-6, 1e-9);
  }

  // Refreshes that the window heard nothing of still count as refreshes.
  cadence.clear();
  const std::vector<event::FrameTick> skipping = ticks_of(cadence, refreshes(500, 6, 3));
  EXPECT_EQ(skipping[0].period, kFallback) << "a new run knows nothing of the last";
  EXPECT_NEAR(skipping.back().period, 16'667e-6, 1e-12);
}

TEST(RefreshCadence, KeepsToTheRefreshThroughNoticesThatASlowServerSendsLate) {
  // Each notice stamped up to 2 ms off its refresh, the next one back on time: a period taken
  // from two neighbours alone would be up to 15% off.
  RefreshCadence cadence;
  const std::vector<event::FrameTick> ticks =
      ticks_of(cadence, refreshes(100, 40, 1, {0, 2000, 0, -1000, 1500, 0, 0, 2000}));
  for (std::size_t at = 8; at < ticks.size(); ++at) {
    SCOPED_TRACE(at);
    EXPECT_NEAR(ticks[at].period, 16'667e-6, 0.4e-3);
  }
}

TEST(RefreshCadence, FallsBackWhereTheRefreshesSayNothingOfAPeriodOrTheServerKeepsAnotherClock) {
  struct Case {
    const char* what;
    std::vector<Refresh> refreshes;
    /// The last tick's.
    double period;
  };
  const Case cases[] = {
      {"one count twice", {{kStart, 7}, {kStart + kInterval, 7}}, kFallback},
      {"the count going back", {{kStart, 7}, {kStart + kInterval, 6}}, kFallback},
      {"a stamp going back", {{kStart, 7}, {kStart - kInterval, 8}}, kFallback},
      {"faster than any display", {{kStart, 7}, {kStart + 100, 8}}, kFallback},
      {"slower than a sleeping one", {{kStart, 7}, {kStart + 3'000'000, 8}}, kFallback},
      {"a 120 Hz display", {{kStart, 7}, {kStart + 8'333, 8}}, 8'333e-6},
  };
  for (const Case& each : cases) {
    RefreshCadence cadence;
    const std::vector<event::FrameTick> ticks = ticks_of(cadence, each.refreshes);
    EXPECT_NEAR(ticks.back().period, each.period, 1e-12) << each.what;
  }

  // A server on another machine stamps its refreshes by a clock of its own: the tick counts from
  // when it was heard of.
  RefreshCadence elsewhere;
  const event::FrameTick tick = elsewhere.refreshed(kStart, 7, 500.25, kFallback);
  EXPECT_DOUBLE_EQ(tick.target, 500.25 + kFallback);
}

}  // namespace
}  // namespace weft::platform::qt
