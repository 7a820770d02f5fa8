/*
 * Drives a DisplayLink by hand, with made-up times in seconds instead of a screen. Each test feeds
 * it ticks and presents and then asks next_frame whether to draw now, to draw for a tick's target
 * time or to wait. The callback that switches the ticks is recorded, so a test can see when they
 * were asked to start and stop. Runs that tick call next_frame first, because that is what starts
 * the link.
 */
#include "weft/window/display_link.h"

#include <vector>

#include <gtest/gtest.h>

namespace weft::window {
namespace {

using Kind = DisplayLink::Next::Kind;
constexpr double kPeriod = 0.016'666'666;

struct Linked {
  // The callback holds the address of this Linked, so a Linked has to stay where it was built; the
  // link of a copy would still write into the first one's switches.
  DisplayLink link{[this](bool on) { switches.push_back(on); }};
  std::vector<bool> switches;
};

TEST(DisplayLink, WakesOncePerTickThatIsTakenAndStartsAndStopsTheTicks) {
  Linked linked;
  DisplayLink& link = linked.link;
  EXPECT_TRUE(link.defers_start(10));
  EXPECT_EQ(link.next_frame(10).kind, Kind::Now);
  EXPECT_TRUE(link.running());
  EXPECT_FALSE(link.defers_start(10));

  EXPECT_TRUE(link.tick(10.02, kPeriod));
  // The tick at 10.02 is still untaken, so this one asks for no second wake. It does replace the
  // target, which is why next_frame gives 10.03 below.
  EXPECT_FALSE(link.tick(10.03, kPeriod));
  const DisplayLink::Next next = link.next_frame(10.01);
  EXPECT_EQ(next.kind, Kind::Target);
  EXPECT_EQ(next.time, 10.03);
  EXPECT_TRUE(link.tick(10.05, kPeriod));

  link.stop();
  link.stop();
  EXPECT_EQ(linked.switches, (std::vector<bool>{true, false}));
  // Stopping forgets the tick that was not taken.
  link.presented(10.02);
  EXPECT_EQ(link.next_frame(10.06).kind, Kind::Now);
}

TEST(DisplayLink, TakesOnlyTargetsThatLieAheadAndAreSpacedFromTheLastFrameAndPresent) {
  struct Case {
    const char* what;
    double last_present;
    double target;
    double now;
    Kind kind;
  };
  // The last frame was drawn for 1.0 and presented at `last_present`.
  const Case cases[] = {
      {"a refresh later", 0.99, 1.0 + kPeriod, 1.0 + kPeriod / 2, Kind::Target},
      {"under three quarters after the last frame, 1.5 periods after the present", 0.97,
       1.0 + 0.7 * kPeriod, 1.0 + 0.5 * kPeriod, Kind::Now},
      {"under three quarters, soon after the present", 1.0, 1.0 + 0.7 * kPeriod, 1.001, Kind::Wait},
      {"in the past", 0.97, 1.0, 1.01, Kind::Now},
      {"ahead, but the present was under half a period ago", 1.012, 1.02, 1.013, Kind::Wait},
  };
  for (const Case& each : cases) {
    Linked linked;
    DisplayLink& link = linked.link;
    link.next_frame(0.9);
    link.tick(1.0, kPeriod);
    ASSERT_EQ(link.next_frame(0.995).kind, Kind::Target) << each.what;
    link.presented(each.last_present);
    // Half a period is 8.33 ms. A target at 1.02 lies 8 ms after a present at 1.012, so that case
    // waits although its target is ahead.
    link.tick(each.target, kPeriod);
    EXPECT_EQ(link.next_frame(each.now).kind, each.kind) << each.what;
  }
}

TEST(DisplayLink, KeepsTheRateOfItsTicks) {
  Linked linked;
  DisplayLink& link = linked.link;
  EXPECT_NEAR(link.refresh_hz(), 60, 1e-5);
  link.next_frame(0);
  link.tick(1, 1.0 / 120);
  EXPECT_NEAR(link.refresh_hz(), 120, 1e-3);
  EXPECT_NEAR(link.tick_after(2), 2 + 1.0 / 120, 1e-9);
  // A nonsensical period leaves the rate alone.
  link.tick(1.1, 0);
  EXPECT_NEAR(link.refresh_hz(), 120, 1e-3);
  // A stopped link waits 1.5 periods after a present before a frame may start it again.
  link.stop();
  link.presented(3);
  // At 120 Hz a period is 8.33 ms: 3.00833 is too early for a start, 3.0125 is late enough.
  EXPECT_FALSE(link.defers_start(3 + 1.0 / 120));
  EXPECT_TRUE(link.defers_start(3 + 1.5 / 120));
}

}  // namespace
}  // namespace weft::window
