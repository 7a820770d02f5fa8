// Panels on the desktop in memory, whose clock moves only when a test moves it.

#include "weft/window/panel.h"

#include <gtest/gtest.h>

#include "weft/platform/memory/memory_platform.h"

namespace weft::window::panel {
namespace {

using platform::memory::MemoryPlatform;
using platform::memory::MemoryWindow;

// The platform must be declared before the window: members are initialized in declaration order,
// and the constructor makes the window from the platform. Destruction runs the other way, so the
// window goes first.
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
  // With nothing else pending, the deadline is the end of the fade. It is the time by which turn
  // has to be called again.
  EXPECT_EQ(panel.deadline(), start + 0.2);
  desktop.platform.advance(0.1);
  // Advancing the clock alone changes nothing on the window; turn reads the time and applies the
  // opacity. Here 0.1 of 0.2 seconds has passed, so it is halfway.
  panel.turn();
  EXPECT_FLOAT_EQ(window.opacity(), 0.5f);
  EXPECT_TRUE(panel.fading());
  desktop.platform.advance(0.1);
  panel.turn();
  EXPECT_FALSE(panel.fading());
  EXPECT_EQ(window.opacity(), 1);
  EXPECT_EQ(panel.deadline(), std::nullopt);

  panel.hide(0.4);
  // Hiding gives the pointer up at once, although the window stays on screen until the fade is
  // over.
  EXPECT_TRUE(window.click_through());
  desktop.platform.advance(0.39);
  panel.turn();
  EXPECT_TRUE(window.shown()) << "ordered out before its fade was over";
  EXPECT_TRUE(panel.fading());
  EXPECT_TRUE(panel.heading_visible());
  // This completes the 0.4 seconds. The turn that finds the fade over is the one that orders the
  // window out, and heading_visible drops with it.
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
    // Length of the fade-out in seconds. A value above zero also makes the loop call show again
    // before that fade can finish.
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
    // Goes past the 0.3 seconds of the overtaken fade-out, so a leftover end of that fade would
    // order the window out here and fail the first case.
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
  // Read straight after construction, before any show or turn, so these are the states the panel
  // begins with.
  EXPECT_EQ(desktop.window().opacity(), 0);
  EXPECT_TRUE(desktop.window().click_through());
  EXPECT_FALSE(desktop.window().shown());
}

TEST(Panel, EndsAHoldAtItsDeadlineAfterTheReleaseItsWindowSaw) {
  Desktop desktop;
  MemoryWindow& window = desktop.window();
  // The frame begins at (100, 100), so the desktop point (110, 110) is (10, 10) in the panel,
  // inside the region, and (250, 150) is (150, 50), inside the panel but outside the region.
  window.set_frame({100, 100, 200, 100});
  Panel panel(desktop.platform, window, OverlayInput::Regions, false);
  panel.pointer().set_regions({{0, 0, 50, 50}});
  desktop.platform.move_pointer({110, 110});
  panel.show(0);
  EXPECT_FALSE(window.click_through());

  std::vector<std::string> kinds;
  panel.pointer().set_trace([&](std::string_view line) {
    // Keeps only the lines about the window's own events, leaving out flips. Six characters are
    // "kind=" and one digit, enough for the kinds used here.
    if (line.starts_with("overlay-input source=local"))
      kinds.emplace_back(line.substr(line.find("kind="), 6));
  });
  // The platform's button state and the events are separate inputs, so the test sets the button
  // before delivering each press or release to keep the two in agreement.
  desktop.platform.set_left_button(true);
  panel.pointer_event({PointerEventKind::LeftDown, {10, 10}});
  desktop.platform.move_pointer({250, 150});
  panel.pointer_event({PointerEventKind::Moved, {150, 50}});
  EXPECT_TRUE(panel.pointer().held());
  EXPECT_FALSE(window.click_through()) << "a held press was let through outside its region";
  desktop.platform.set_left_button(false);
  panel.pointer_event({PointerEventKind::LeftUp, {150, 50}});
  const double released = desktop.platform.now();
  // The release does not end the hold. It starts a wait of two seconds, and the panel asks to be
  // turned when that is over.
  EXPECT_EQ(panel.deadline(), released + 2);
  // The move between the press and the release was a drag.
  EXPECT_EQ(kinds, (std::vector<std::string>{"kind=1", "kind=6", "kind=2"}));

  desktop.platform.advance(2);
  panel.turn();
  // Once the hold ends, the region decides again, and the pointer at (150, 50) is outside it. The
  // release point outlives the hold, and with neither fade nor hold left there is no deadline.
  EXPECT_FALSE(panel.pointer().held());
  EXPECT_TRUE(window.click_through());
  EXPECT_EQ(panel.pointer().release_point(), (Point{150, 50}));
  EXPECT_EQ(panel.deadline(), std::nullopt);
}

TEST(Panel, FollowsThePointerOverOtherWindowsWhereTheDesktopTellsWhereItIs) {
  for (const bool anywhere : {true, false}) {
    SCOPED_TRACE(anywhere);
    Desktop desktop;
    desktop.platform.set_capabilities({.pointer_anywhere = anywhere});
    MemoryWindow& window = desktop.window();
    window.set_frame({100, 100, 200, 100});
    Panel panel(desktop.platform, window, OverlayInput::Regions, false);
    panel.pointer().set_regions({{0, 0, 50, 50}});
    // Starts at (150, 50) in panel coordinates, outside the region, so both variants begin by
    // letting the pointer through.
    desktop.platform.move_pointer({250, 150});
    panel.show(0);
    panel.turn();
    EXPECT_TRUE(window.click_through());

    // Over its region, and then away, with no event of the panel's own: the window lets the
    // pointer through, so it hears of none.
    const double period = 1.0 / 60;
    desktop.platform.move_pointer({110, 110});
    // Where the pointer can be read anywhere, the panel asks for another turn a sixtieth of a
    // second later, so that it can notice the pointer arriving. Otherwise it has no reason to
    // wake, and the deadline is empty.
    EXPECT_EQ(panel.deadline(),
              anywhere ? std::optional(desktop.platform.now() + period) : std::nullopt);
    desktop.platform.advance(period);
    panel.turn();
    // Only the variant that can read the pointer finds it at (10, 10) and takes it; the other
    // still lets it through.
    EXPECT_EQ(window.click_through(), !anywhere) << "the region did not take the pointer";
    desktop.platform.move_pointer({250, 150});
    desktop.platform.advance(period);
    panel.turn();
    EXPECT_TRUE(window.click_through());

    // A hidden panel looks no more.
    panel.hide(0);
    EXPECT_EQ(panel.deadline(), std::nullopt);
  }
}

/// An observation of a pointer over a panel of 200 × 100 points in the desktop's corner.
PointerState::Reading at(double now, Point point, bool left_down = false) {
  // A frame at the origin makes desktop and panel coordinates equal, so one point can serve for
  // observe, hits and record_click alike.
  return {.now = now, .location = point, .left_down = left_down, .frame = {0, 0, 200, 100}};
}

TEST(PointerState, TakesThePointerAsItsInputSaysAndLetsItThroughElsewhere) {
  struct Case {
    const char* what;
    OverlayInput input;
    std::vector<Rect> regions;
    Point point;
    bool taken;
  };
  // A region's right edge is outside it: with x from 0 to 50, the point (50, 10) is let through.
  // The legacy input resolves through effective, to taking nothing for a mere view and everything
  // for a whole window.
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
    // A press is recorded, and a hold begun, only where the pointer is taken, so click_through,
    // hits, held and clicks must all agree in each case.
    pointer.record_click(true, each.point);
    EXPECT_EQ(pointer.held(), each.taken) << each.what;
    EXPECT_EQ(pointer.clicks().size(), each.taken ? 1 : 0) << each.what;
  }
}

TEST(PointerState, HoldsAPressUntilItsButtonHasBeenUpForAWhile) {
  struct Case {
    const char* what;
    bool release_seen;
    // Seconds the hold goes on after the first reading that finds the button up.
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
    // While a press is held, hits answers true outside the regions too; (150, 40) is in none.
    EXPECT_TRUE(pointer.hits({150, 40})) << each.what;
    if (each.release_seen) pointer.record_click(false, {120, 40});

    pointer.observe(at(1, {120, 40}), window);
    // The wait counts from the reading at 1, the first with the button up: until 3 if the release
    // was recorded, until 1.1 if not. The readings below fall 0.01 before that time and exactly on
    // it, and the hold ends on it.
    EXPECT_EQ(pointer.release_deadline(), 1 + each.lasts) << each.what;
    pointer.observe(at(1 + each.lasts - 0.01, {130, 40}), window);
    EXPECT_TRUE(pointer.held()) << each.what;
    EXPECT_FALSE(window.click_through()) << each.what;
    pointer.observe(at(1 + each.lasts, {130, 40}), window);
    EXPECT_FALSE(pointer.held()) << each.what;
    EXPECT_TRUE(window.click_through()) << each.what;
    EXPECT_TRUE(pointer.clicks().empty()) << each.what;
    // The later move to (130, 40) does not count. The point is that of the recorded release, or
    // else where the button was first found up.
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
  // The reading at 1 started a wait until 1.1, and the button being down again cancels it. The
  // reading at 1.2 starts a new one until 1.3; had the first survived, the hold would already be
  // over at 1.2.
  taking.observe(at(1.05, {10, 10}, true), desktop.window());
  taking.observe(at(1.2, {10, 10}), desktop.window());
  EXPECT_TRUE(taking.held()) << "the wait began again once the button was down";
  taking.observe(at(1.3, {10, 10}), desktop.window());
  EXPECT_FALSE(taking.held());
}

TEST(PointerState, ReportsEachNewPlaceOnceAndTheWayOutOnlyUnlessHeldOrOnAnotherScreen) {
  // Side by side, and a third beneath the first; the panel lies on the first at (100, 100).
  const platform::Display screens[] = {{.id = 1, .frame = {0, 0, 1000, 800}},
                                       {.id = 2, .frame = {1000, 0, 1000, 800}},
                                       {.id = 3, .frame = {0, 800, 1000, 800}}};
  struct Step {
    Point location;
    bool news;
    // Left empty in the cases that don't track screens, where the pointer state must report none.
    std::optional<std::uint32_t> screen{};
  };
  struct Case {
    const char* what;
    bool track_screens;
    bool held;
    std::vector<Step> steps;
  };
  // The panel covers x from 100 to 300 and y from 100 to 200, far edges excluded, so (299, 199) is
  // back inside and (400, 110) is out. When screens are tracked, moves outside the panel on the
  // same display stay silent after the way out, as at (500, 110).
  const Case cases[] = {
      {"leaving is told once, then nothing until it comes back",
       false,
       false,
       {{{110, 110}, true},
        {{110, 110}, false},
        {{400, 110}, true},
        {{500, 110}, false},
        {{1500, 110}, false},
        {{299, 199}, true}}},
      {"a held pointer is followed everywhere",
       false,
       true,
       {{{110, 110}, true}, {{400, 110}, true}, {{400, 110}, false}, {{500, 110}, true}}},
      {"with screens tracked, a move to another display is news wherever it lands",
       true,
       false,
       {{{110, 110}, true, 1},
        {{400, 110}, true, 1},
        {{500, 110}, false, 1},
        {{999, 799}, false, 1},
        // The left and top edges are a display's own.
        {{1000, 799}, true, 2},
        {{1500, 10}, false, 2},
        {{999, 800}, true, 3},
        // Off every display: the last one stays.
        {{-50, -50}, false, 3},
        {{10, 10}, true, 1}}},
  };
  for (const Case& each : cases) {
    Desktop desktop;
    PointerState pointer(OverlayInput::All, each.track_screens);
    if (each.held) pointer.record_click(true, {10, 10});
    for (std::size_t index = 0; index < each.steps.size(); ++index) {
      const Step& step = each.steps[index];
      // The button is reported down exactly when the case holds a press, so no release wait begins
      // and the hold lasts through all its steps.
      const bool news = pointer.observe({.now = 1 + 0.01 * static_cast<double>(index),
                                         .location = step.location,
                                         .left_down = each.held,
                                         .frame = {100, 100, 200, 100},
                                         .screens = screens},
                                        desktop.window());
      EXPECT_EQ(news, step.news) << each.what << ", step " << index;
      EXPECT_EQ(pointer.screen(), step.screen) << each.what << ", step " << index;
    }
  }
  PointerState untracked(OverlayInput::All);
  // Screens are supplied, but tracking is off by default, so none is remembered. The temporary
  // Desktop lives until the end of this full expression, long enough for observe to use its
  // window.
  untracked.observe({.location = {110, 110}, .frame = {100, 100, 200, 100}, .screens = screens},
                    Desktop().window());
  EXPECT_EQ(untracked.screen(), std::nullopt);
}

TEST(PointerState, TracesEachEventOfItsWindowAndEachFlipOfWhetherItLetsThePointerThrough) {
  Desktop desktop;
  MemoryWindow& window = desktop.window();
  PointerState pointer(OverlayInput::Regions);
  pointer.set_regions({{0, 0, 50, 50}});
  std::vector<std::string> lines;
  pointer.set_trace([&](std::string_view line) { lines.emplace_back(line); });
  // The frame's origin is taken off the cursor to give the local point in the trace: (400, 110)
  // becomes (300, 10).
  const auto reading = [](double now, Point location, bool left_down) {
    return PointerState::Reading{
        .now = now, .location = location, .left_down = left_down, .frame = {100, 100, 200, 100}};
  };

  // Seven calls yield four lines. The first reading is a flip to taking the pointer; the second
  // changes nothing and is silent. At 1.3 the press holds the pointer outside the region, so there
  // is no flip, nor is there one at 1.5 during the wait.
  pointer.observe(reading(1, {110, 110}, false), window);
  pointer.observe(reading(1.1, {120, 120}, false), window);
  pointer.local_event({PointerEventKind::LeftDown, {20, 20}}, reading(1.2, {120, 120}, true),
                      window);
  pointer.observe(reading(1.3, {400, 110}, true), window);
  pointer.local_event({PointerEventKind::LeftUp, {300, 10}}, reading(1.4, {400, 110}, false),
                      window);
  pointer.observe(reading(1.5, {400, 110}, false), window);
  // The release at 1.4 keeps the hold until 3.4, so this reading ends it and flips the window to
  // letting the pointer through.
  pointer.observe(reading(3.5, {400, 110}, false), window);

  const std::string region = "regions=[[0, 0, 50, 50]]\n";
  // A flip has no event behind it, so it shows kind 0 and the point (0, 0). The press line still
  // says captured=false because it describes the state before the press is taken, while the
  // release line says true.
  EXPECT_EQ(
      lines,
      (std::vector<std::string>{
          "overlay-input source=flip window=1 kind=0 event=(0, 0) cursor=(110, 110) local=(10, "
          "10) frame=(100, 100, 200, 100) input=Regions buttons=0 captured=false ignore=false " +
              region,
          "overlay-input source=local window=1 kind=1 event=(20, 20) cursor=(120, 120) "
          "local=(20, 20) frame=(100, 100, 200, 100) input=Regions buttons=1 captured=false "
          "ignore=false " +
              region,
          "overlay-input source=local window=1 kind=2 event=(300, 10) cursor=(400, 110) "
          "local=(300, 10) frame=(100, 100, 200, 100) input=Regions buttons=0 captured=true "
          "ignore=false " +
              region,
          // Two seconds after the release it saw, outside every region.
          "overlay-input source=flip window=1 kind=0 event=(0, 0) cursor=(400, 110) "
          "local=(300, 10) frame=(100, 100, 200, 100) input=Regions buttons=0 captured=false "
          "ignore=true " +
              region}));
  EXPECT_TRUE(window.click_through());
}

}  // namespace
}  // namespace weft::window::panel
