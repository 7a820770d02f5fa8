/*
 * Feeds a meter with made-up time points and reads the outcome back from the shared block it was
 * built on, so no test sleeps or looks at the real clock. Events go in through the meter. Totals,
 * rates and the text line come out of the snapshot that read takes for a given moment. The time
 * passed with a call decides which second it counts in, so calls are made in time order.
 */
#include "weft/frame/surface_stats.h"

#include <gtest/gtest.h>

namespace weft::frame::surface_stats {
namespace {

using namespace std::chrono_literals;

struct Meter {
  std::shared_ptr<Shared> stats = std::make_shared<Shared>();
  Clock::time_point start{};
  // The order of the fields matters: members are built as declared, and meter takes both stats and
  // start.
  SurfaceMeter meter{"main", stats, start};
};

TEST(SurfaceMeter, KeepsTotalsAtOnceAndRatesOnceASecond) {
  Meter m;
  m.meter.presented(m.start + 100ms);
  // One failed acquire is told to the meter once, yet adds to two totals, Timeout and Skipped.
  m.meter.failed(Counter::Timeout, m.start + 200ms);
  SurfaceStats stats = m.stats->read(m.start + 300ms);
  EXPECT_EQ(stats.total(Counter::Presents), 1U);
  EXPECT_EQ(stats.total(Counter::Timeout), 1U);
  EXPECT_EQ(stats.total(Counter::Skipped), 1U);
  EXPECT_FALSE(stats.ticked);
  EXPECT_EQ(stats.rates, Counters{});

  for (int at = 0; at < 3; ++at) m.meter.presented(m.start + 1s + at * 100ms);
  m.meter.set_pacing({Pacing::Kind::Unpaced});
  // The first call a second on takes the rates: two presents in that second, the later two count
  // towards the next one.
  m.meter.tick(m.start + 1200ms);
  stats = m.stats->read(m.start + 1300ms);
  EXPECT_EQ(stats.ticked, m.start + 1s);
  EXPECT_EQ(stats.rate(Counter::Presents), 2U);
  EXPECT_EQ(line(stats),
            "main: 0 redraws/s (0 unpaced), 2 presents/s, 1 failed acquires/s (occluded 0, timeout "
            "1, outdated 0), 1 skipped/s, 0 loop turns/s (0 wakes); totals 4 presents, 1 failed, 1 "
            "skipped; pacing: unpaced");
  // Rates go stale two seconds after they were taken; totals never do.
  stats = m.stats->read(m.start + 3100ms);
  // The rates were taken at 1 s, so at 3.1 s they are 2.1 s old and read as zero.
  EXPECT_EQ(stats.rates, Counters{});
  EXPECT_EQ(stats.total(Counter::Presents), 4U);
}

TEST(SurfaceMeter, CountsARedrawAsUnpacedUnlessATimerTurnBroughtIt) {
  Meter m;
  m.meter.turn(true, true, m.start);
  // Everything happens at one instant, so the flags and the order of the calls alone decide which
  // two of the four redraws are unpaced.
  m.meter.redraw(false, m.start);
  m.meter.redraw(false, m.start);
  m.meter.turn(false, false, m.start);
  m.meter.redraw(false, m.start);
  m.meter.redraw(true, m.start);
  const SurfaceStats stats = m.stats->read(m.start);
  EXPECT_EQ(stats.total(Counter::Redraws), 4U);
  EXPECT_EQ(stats.total(Counter::Unpaced), 2U);
  EXPECT_EQ(stats.total(Counter::LoopTurns), 2U);
  EXPECT_EQ(stats.total(Counter::Wakes), 1U);
}

TEST(SurfaceMeter, ReportsASpinOnceAfterTwoSecondsOfIt) {
  Meter m;
  std::vector<std::string> reports;
  for (int second = 1; second <= 3; ++second) {
    // The failures of a second carry its starting time and the tick comes at its end, so each rate
    // is 450. The tick at 2 s reports, and the one at 3 s stays quiet although the spin goes on.
    for (int at = 0; at < 450; ++at) m.meter.failed(Counter::Timeout, m.start + (second - 1) * 1s);
    if (auto report = m.meter.tick(m.start + second * 1s)) reports.push_back(*report);
  }
  ASSERT_EQ(reports.size(), 1U);
  EXPECT_TRUE(reports[0].starts_with(
      "weft: surface has spun for 2 s, a bug in Weft: main: 0 redraws/s (0 unpaced), 0 "
      "presents/s, 450 failed acquires/s"));
}

TEST(Pacing, NamesItself) {
  EXPECT_EQ(to_string({}), "idle");
  EXPECT_EQ(to_string({Pacing::Kind::DisplayLink}), "display link");
  EXPECT_EQ(to_string({Pacing::Kind::Vsync}), "vsync");
  EXPECT_EQ(to_string({Pacing::Kind::DisplayLinkFailed, -6661}), "display link failed (-6661)");
}

}  // namespace
}  // namespace weft::frame::surface_stats
