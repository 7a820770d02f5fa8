#include "weft/window/shadow_refresh.h"

#include <gtest/gtest.h>

namespace weft::window {
namespace {

TEST(ShadowRefresh, WaitsForTheFirstFrameAfterTheChangeToBePresentedAndActsOnce) {
  ShadowRefresh shadow(false);
  EXPECT_FALSE(shadow.watching());
  EXPECT_FALSE(shadow.submitted(1, 1));
  EXPECT_FALSE(shadow.turn(1));

  shadow.redraw();
  EXPECT_TRUE(shadow.watching());
  // Frame 2 is handed out but frame 1 is still the one on screen.
  EXPECT_FALSE(shadow.submitted(2, 1));
  EXPECT_FALSE(shadow.turn(1));
  // Frame 2 is on screen now: the next turn should come at once.
  EXPECT_TRUE(shadow.submitted(3, 2));
  EXPECT_TRUE(shadow.turn(2));
  EXPECT_FALSE(shadow.turn(3));
  EXPECT_FALSE(shadow.watching());
}

TEST(ShadowRefresh, AsksAgainWhenShownForTheLastFrameOrTheNext) {
  ShadowRefresh fresh(true);
  fresh.hidden();
  EXPECT_FALSE(fresh.shown(0));
  EXPECT_TRUE(fresh.submitted(1, 1));
  EXPECT_TRUE(fresh.turn(1));

  ShadowRefresh seen(false);
  seen.submitted(4, 4);
  seen.redraw();
  seen.hidden();
  EXPECT_FALSE(seen.turn(4));
  EXPECT_TRUE(seen.shown(4));
  EXPECT_TRUE(seen.turn(4));
}

}  // namespace
}  // namespace weft::window
