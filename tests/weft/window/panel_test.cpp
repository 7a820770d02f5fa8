// Panels on the desktop in memory, whose clock moves only when a test moves it.

#include "weft/window/panel.h"

#include <gtest/gtest.h>

#include "weft/platform/memory/memory_platform.h"

namespace weft::window::panel {
namespace {

using platform::memory::MemoryPlatform;
using platform::memory::MemoryWindow;

struct Desktop {
  Desktop() : made(*platform.create_window({.size = {200, 100}, .panel = true})) {}
  MemoryWindow& window() { return static_cast<MemoryWindow&>(*made); }

  MemoryPlatform platform;
  std::unique_ptr<platform::Window> made;
};

TEST(Panel, FadesOverItsDurationAndStaysOnScreenUntilAFadeOutIsOver) {
  Desktop desktop;
  MemoryWindow& window = desktop.window();
  Panel panel(desktop.platform, window, OverlayInput::All, false);
  const double start = desktop.platform.now();

  panel.show(0.2);
  EXPECT_TRUE(window.shown());
  EXPECT_FALSE(window.click_through());
  EXPECT_TRUE(panel.fading());
  EXPECT_EQ(window.opacity(), 0);
  EXPECT_EQ(panel.deadline(), start + 0.2);
  desktop.platform.advance(0.1);
  panel.turn();
  EXPECT_FLOAT_EQ(window.opacity(), 0.5f);
  EXPECT_TRUE(panel.fading());
  desktop.platform.advance(0.1);
  panel.turn();
  EXPECT_FALSE(panel.fading());
  EXPECT_EQ(window.opacity(), 1);
  EXPECT_EQ(panel.deadline(), std::nullopt);

  panel.hide(0.4);
  EXPECT_TRUE(window.click_through());
  desktop.platform.advance(0.39);
  panel.turn();
  EXPECT_TRUE(window.shown()) << "ordered out before its fade was over";
  EXPECT_TRUE(panel.fading());
  EXPECT_TRUE(panel.heading_visible());
  desktop.platform.advance(0.01);
  panel.turn();
  EXPECT_FALSE(window.shown());
  EXPECT_FALSE(panel.heading_visible());
  EXPECT_FALSE(panel.fading());
  EXPECT_EQ(window.opacity(), 0);
}

TEST(Panel, LeavesTheWindowAsTheLatestShowOrHideDidWhateverAnEarlierFadeWasAbout) {
  struct Case {
    const char* what;
    double hide_first;
    bool shown;
    float opacity;
  };
  const Case cases[] = {
      {"a show overtakes a fade-out", 0.3, true, 1},
      {"a hide without a fade orders out at once", 0, false, 0},
  };
  for (const Case& each : cases) {
    Desktop desktop;
    Panel panel(desktop.platform, desktop.window(), OverlayInput::All, false);
    panel.show(0);
    panel.hide(each.hide_first);
    if (each.hide_first > 0) panel.show(0);
    desktop.platform.advance(0.5);
    panel.turn();
    EXPECT_EQ(desktop.window().shown(), each.shown) << each.what;
    EXPECT_EQ(desktop.window().opacity(), each.opacity) << each.what;
    EXPECT_EQ(panel.heading_visible(), each.shown) << each.what;
  }
}

TEST(Panel, StartsHiddenTransparentAndLettingThePointerThrough) {
  Desktop desktop;
  Panel panel(desktop.platform, desktop.window(), OverlayInput::All, true);
  EXPECT_EQ(desktop.window().opacity(), 0);
  EXPECT_TRUE(desktop.window().click_through());
  EXPECT_FALSE(desktop.window().shown());
}

/// An observation of a pointer over a panel of 200 × 100 points.
PointerState::Reading at(double now, Point point, bool left_down = false) {
  return {.now = now, .at = point, .left_down = left_down, .frame = {200, 100}};
}

TEST(PointerState, TakesThePointerAsItsInputSaysAndLetsItThroughElsewhere) {
  struct Case {
    const char* what;
    OverlayInput input;
    std::vector<Rect> regions;
    Point point;
    bool taken;
  };
  const Case cases[] = {
      {"everywhere", OverlayInput::All, {}, {150, 90}, true},
      {"nowhere", OverlayInput::None, {}, {10, 10}, false},
      {"in a region", OverlayInput::Regions, {{0, 0, 50, 50}}, {10, 10}, true},
      {"outside every region", OverlayInput::Regions, {{0, 0, 50, 50}}, {50, 10}, false},
      {"regions without any", OverlayInput::Regions, {}, {10, 10}, false},
      {"legacy, of a panel that adopted only a view",
       effective(OverlayInput::Legacy, false),
       {},
       {10, 10},
       false},
      {"legacy, of a whole window", effective(OverlayInput::Legacy, true), {}, {10, 10}, true},
  };
  for (const Case& each : cases) {
    Desktop desktop;
    PointerState pointer(each.input);
    pointer.set_regions(each.regions);
    pointer.observe(at(1, each.point), desktop.window());
    EXPECT_EQ(desktop.window().click_through(), !each.taken) << each.what;
    EXPECT_EQ(pointer.hits(each.point), each.taken) << each.what;
    pointer.record_click(true, each.point);
    EXPECT_EQ(pointer.held(), each.taken) << each.what;
    EXPECT_EQ(pointer.clicks().size(), each.taken ? 1 : 0) << each.what;
  }
}

TEST(PointerState, HoldsAPressUntilItsButtonHasBeenUpForAWhile) {
  struct Case {
    const char* what;
    bool release_seen;
    double lasts;
  };
  // A release seen on the panel may be followed by a press of a double click; one that came up
  // elsewhere is only waited out.
  const Case cases[] = {
      {"released on the panel", true, 2},
      {"released over another application", false, 0.1},
  };
  for (const Case& each : cases) {
    Desktop desktop;
    MemoryWindow& window = desktop.window();
    PointerState pointer(OverlayInput::Regions);
    pointer.set_regions({{0, 0, 50, 50}});
    pointer.record_click(true, {10, 10});
    ASSERT_TRUE(pointer.held());
    // Dragged out of the region and the panel, it stays the panel's.
    pointer.observe(at(0.5, {300, 40}, true), window);
    EXPECT_FALSE(window.click_through()) << each.what;
    EXPECT_TRUE(pointer.hits({150, 40})) << each.what;
    if (each.release_seen) pointer.record_click(false, {120, 40});

    pointer.observe(at(1, {120, 40}), window);
    EXPECT_EQ(pointer.release_deadline(), 1 + each.lasts) << each.what;
    pointer.observe(at(1 + each.lasts - 0.01, {130, 40}), window);
    EXPECT_TRUE(pointer.held()) << each.what;
    EXPECT_FALSE(window.click_through()) << each.what;
    pointer.observe(at(1 + each.lasts, {130, 40}), window);
    EXPECT_FALSE(pointer.held()) << each.what;
    EXPECT_TRUE(window.click_through()) << each.what;
    EXPECT_TRUE(pointer.clicks().empty()) << each.what;
    EXPECT_EQ(pointer.release_point(), (Point{120, 40})) << each.what;
  }
}

TEST(PointerState, TakesNoPressItLetsThroughAndWaitsAgainWhenTheButtonComesBackDown) {
  Desktop desktop;
  PointerState pointer(OverlayInput::None);
  pointer.record_click(true, {10, 10});
  EXPECT_FALSE(pointer.held()) << "a panel that takes nothing took a press";

  PointerState taking(OverlayInput::All);
  taking.record_click(true, {10, 10});
  taking.observe(at(1, {10, 10}), desktop.window());
  taking.observe(at(1.05, {10, 10}, true), desktop.window());
  taking.observe(at(1.2, {10, 10}), desktop.window());
  EXPECT_TRUE(taking.held()) << "the wait began again once the button was down";
  taking.observe(at(1.3, {10, 10}), desktop.window());
  EXPECT_FALSE(taking.held());
}

TEST(PointerState, ReportsEachNewPlaceOnceAndTheWayOutOnly) {
  Desktop desktop;
  PointerState pointer(OverlayInput::All);
  MemoryWindow& window = desktop.window();
  EXPECT_TRUE(pointer.observe(at(1, {10, 10}), window));
  EXPECT_FALSE(pointer.observe(at(1.1, {10, 10}), window));
  EXPECT_TRUE(pointer.observe(at(1.2, {250, 10}), window));
  EXPECT_FALSE(pointer.inside());
  EXPECT_FALSE(pointer.observe(at(1.3, {260, 10}), window));
  EXPECT_EQ(pointer.pending(), (Point{250, 10}));
  EXPECT_TRUE(pointer.observe(at(1.4, {199, 99}), window));
  EXPECT_TRUE(pointer.inside());
}

}  // namespace
}  // namespace weft::window::panel
