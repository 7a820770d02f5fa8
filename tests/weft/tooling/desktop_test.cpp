/*
 * Tests the headless desktop from geometry up to pixels. VirtualDesktop turns requests into
 * displays and frames, with no window involved. A Desk then holds windows made on such a desktop
 * and keeps their stacking order and the key window; requests made through handles or a runtime
 * wait until drain carries them out, so those tests ask, drain and then look. The last part draws
 * slots over a backdrop with Composite on a GPU device and probes single pixels of what it reads
 * back.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/environment.h"
#include "weft/app/app.h"
#include "weft/gpu/staging.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/offscreen.h"
#include "weft/render/png.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/introspect.h"
#include "weft/tooling/script/script.h"
#include "weft/tooling/virtual_desktop/composite.h"
#include "weft/tooling/virtual_desktop/desk.h"
#include "weft/tooling/virtual_window.h"

namespace weft::tooling {
namespace {

using app::PlaceRequest;
using testing::ElementsAre;

// Placement.

VirtualDesktop two_displays() {
  // A at scale 2 and B at scale 1 share the pixels from x = 1000 to 2000.
  return {.screens = {{{0, 0, 1000, 800}, 2, 7, false}, {{1000, 0, 1000, 800}, 1, 9, true}},
          .pointer = Point{1500, 100}};
}

// Pixel rectangles are frames multiplied by their own scale, so displays that only touch in points
// can overlap in pixels. Pixel (1500, 10) lies in both here; read as a point it falls in B's
// frame, 1000 to 2000, and not in A's, 0 to 1000, so B wins.
TEST(VirtualDesktop, FindsTheDisplayOfAPixelPreferringTheOneWhosePointsHoldItToo) {
  const VirtualDesktop desktop = two_displays();
  const std::pair<app::PixelPoint, std::uint32_t> cases[] = {
      {{10, 10}, 7},     {{1500, 10}, 9},  // in both pixel rectangles, in B's points only
      {{2500, 10}, 9},                     // in no pixel rectangle: the primary display
      {{1999, 1599}, 7},                   // A's last pixel
      {{2000, 10}, 9},                     // A's right edge is outside A
      {{-1, 10}, 9},
  };
  for (const auto& [pixel, id] : cases)
    EXPECT_EQ(desktop.display_at(pixel).id, id) << pixel.x << "," << pixel.y;
  // The scale is that of the display found for the pixel: 2 on A, which halves (600, 300), and 1
  // on B, which leaves (1500, 10) below unchanged.
  EXPECT_EQ(desktop.to_points({600, 300}), (Point{300, 150}));

  // As the application's builder of windows sees them: in pixels, rounded half away from zero.
  EXPECT_THAT(desktop.displays(),
              ElementsAre(app::Display{"headless", {0, 0}, 2000, 1600, 2, false},
                          app::Display{"headless", {1000, 0}, 1000, 800, 1, true}));
  // At scale 2 the edges become 0.5, -0.5, 201 and 100.5, which round to 1, -1, 201 and 101. The
  // only screen is not marked primary, yet it is reported as the primary one.
  const VirtualDesktop halves{.screens = {{{0.25f, -0.25f, 100.5f, 50.25f}, 2, 1, false}}};
  EXPECT_THAT(halves.displays(), ElementsAre(app::Display{"headless", {1, -1}, 201, 101, 2, true}));
  EXPECT_EQ(desktop.to_points({1500, 10}), (Point{1500, 10}));
}

// Each frame is in points of the whole desktop, so it includes the origin of its display. Centred
// on B, x is 1000 + (1000 - 200) / 2 = 1400; at the right end with a margin of 24 it is 2000 - 200
// - 24 = 1776. From the bottom of A, y is 800 - 100 - 20 = 680.
TEST(VirtualDesktop, PlacesWindowsAsTheRequestsSay) {
  const VirtualDesktop desktop = two_displays();
  // The same screens without a pointer, so that a request for the display under it has to fall
  // back to the primary one.
  const VirtualDesktop no_pointer{.screens = desktop.screens};
  const Size size{200, 100};
  struct Case {
    const char* what;
    // A reference, so the desktops must outlive the table; both are locals declared before it.
    const VirtualDesktop& on;
    // An explicit position brings its own size and ignores the one below: {5, 6, 0, 50} on B
    // becomes (1005, 6) with the width of 0 raised to 1.
    PlaceRequest request;
    Size size;
    std::uint32_t display;
    Rect frame;
  };
  const Case cases[] = {
      {"none given: top centre of the primary", desktop, {}, size, 9, {1400, 0, 200, 100}},
      {"by id",
       desktop,
       {.screen = PlaceRequest::Screen::ById, .display_id = 7},
       size,
       7,
       {400, 0, 200, 100}},
      {"an id no display has",
       desktop,
       {.screen = PlaceRequest::Screen::ById, .display_id = 3},
       size,
       9,
       {1400, 0, 200, 100}},
      {"under the pointer",
       desktop,
       {.screen = PlaceRequest::Screen::UnderPointer},
       size,
       9,
       {1400, 0, 200, 100}},
      {"under no pointer",
       no_pointer,
       {.screen = PlaceRequest::Screen::UnderPointer},
       size,
       9,
       {1400, 0, 200, 100}},
      {"top right with margins",
       desktop,
       {.align = PlaceRequest::Align::End, .margin = {24, 12}},
       size,
       9,
       {1776, 12, 200, 100}},
      {"bottom left",
       desktop,
       {.screen = PlaceRequest::Screen::ById,
        .display_id = 7,
        .align = PlaceRequest::Align::Start,
        .from_bottom = true,
        .margin = {10, 20}},
       size,
       7,
       {10, 680, 200, 100}},
      {"explicit, from the display's corner",
       desktop,
       {.position = PlaceRequest::Position::Explicit, .frame = {5, 6, 0, 50}},
       size,
       9,
       {1005, 6, 1, 50}},
      {"fill", desktop, {.position = PlaceRequest::Position::Fill}, size, 9, {1000, 0, 1000, 800}},
      {"a window of no size counts as 1 by 1",
       desktop,
       {.align = PlaceRequest::Align::Start},
       Size{},
       9,
       {1000, 0, 1, 1}},
  };
  for (const Case& each : cases) {
    const VirtualDesktop::Placement placed = each.on.place(each.request, each.size);
    EXPECT_EQ(placed.display, each.display) << each.what;
    EXPECT_EQ(placed.frame, each.frame) << each.what;
  }
}

TEST(VirtualDesktop, OpensWindowsCentredOnWholePointsOrWhereAsked) {
  const VirtualDesktop odd{.screens = {{{0, 0, 1001, 700}, 1, 1, true}}};
  // (1001 - 400) / 2 = 300.5 is rounded up to 301, so that the window starts on a whole point.
  EXPECT_EQ(odd.open_at(std::nullopt, {400, 300}), (Point{301, 200}));
  // The position asked for is in pixels and the answer in points: (600, 300) lies on A, at scale
  // 2.
  EXPECT_EQ(two_displays().open_at(app::PixelPoint{600, 300}, {400, 300}), (Point{300, 150}));
}

// A display that the script names wins over the output size. Without one, whether the script is a
// bare list or an object, a single display with id 1 takes the output size, or 960 by 540 when
// none is given.
TEST(VirtualDesktop, TheDefaultDisplayTakesTheOutputSizeWhenOneIsKnown) {
  const std::tuple<const char*, std::optional<Size>, Rect> cases[] = {
      {"[]", std::nullopt, {0, 0, 960, 540}},
      {"[]", Size{1600, 1000}, {0, 0, 1600, 1000}},
      {R"({"events": []})", Size{1600, 1000}, {0, 0, 1600, 1000}},
      {R"({"displays": [{"frame": [10, 20, 300, 200]}]})", Size{1600, 1000}, {10, 20, 300, 200}},
  };
  for (const auto& [text, output, frame] : cases) {
    const auto script = parse_script(text, 2, "script", output);
    ASSERT_TRUE(script) << script.error();
    ASSERT_EQ(script->desktop.screens.size(), 1u);
    EXPECT_EQ(script->desktop.primary().frame, frame) << text;
    EXPECT_EQ(script->desktop.primary().id, 1u);
  }
}

TEST(VirtualDesktop, ReportsPlacementsThroughTheJsonWriter) {
  // The float 0.1f has to print as 0.1 and not with the digits it gains when widened to double.
  // Quotes and the newline in the key must come out escaped.
  const nlohmann::json report = placement_json({4, {0.1f, 2, 300.5f, 40}}, 0.25, "a \"b\"\n");
  EXPECT_EQ(report.dump(),
            R"({"display":4,"frame":[0.1,2.0,300.5,40.0],"t":0.25,"window":"a \"b\"\n"})");
  // JSON has no NaN, so such a time is written as null. Without a window the member is left out
  // altogether.
  EXPECT_EQ(placement_json({1, {}}, std::nan(""), std::nullopt).dump(),
            R"({"display":1,"frame":[0.0,0.0,0.0,0.0],"t":null})");
}

// The window manager.

namespace vd = virtual_desktop;

struct Blank {};

// An App over the empty state whose view is one grey column. The key is copied into the
// constructor first and moved only afterwards, so this order matters.
app::Description blank(std::string key, Size size, app::WindowOptions options = {}) {
  app::App<Blank> window(key, [](const Blank&, runtime::Cx&) {
    return el::column().w_full().h_full().fill({0.2f, 0.2f, 0.2f, 1});
  });
  window.key = std::move(key);
  window.size = size;
  window.window_options = options;
  return window;
}

// The tests address windows by their index in the desk, which is the order of make: 0 main, 1
// palette, 2 badge, 3 hidden. Stacking changes order() but never these indices. At scale 2 the
// pixel positions halve: the palette sits at (300, 150) and the badge at (500, 150), both over
// main, which spans (280, 120) to (680, 420).
class DeskTest : public testing::Test {
 protected:
  /// On one display of 960 by 540 points: "main" centred, a palette that floats on top, a
  /// badge that lets presses through, and a hidden window.
  vd::Desk make() {
    std::vector<app::Description> descriptions;
    descriptions.push_back(blank("main", {400, 300}));
    descriptions.push_back(blank("palette", {100, 100},
                                 {.position = app::PixelPoint{600, 300}, .always_on_top = true}));
    descriptions.push_back(
        blank("badge", {100, 40}, {.position = app::PixelPoint{1000, 300}, .click_through = true}));
    descriptions.push_back(blank("hidden", {100, 100}, {.visible = false}));
    std::vector<std::unique_ptr<vd::Window>> windows;
    for (std::size_t i = 0; i < descriptions.size(); ++i) {
      windows.push_back(
          vd::Window::make(std::move(descriptions[i]), args_, i == 0, desktop_).value());
    }
    vd::Desk desk(std::move(windows), {}, 2);
    // Gives the desk its first key window; the tests rely on one being there from the start.
    desk.choose_key();
    return desk;
  }

  const Args args_;
  const VirtualDesktop desktop_{.screens = {{{0, 0, 960, 540}, 2, 1, true}}};
};

TEST_F(DeskTest, KeepsWindowsOnTopAboveRaisedOnesAndLetsPressesThroughTheClickThrough) {
  vd::Desk desk = make();
  // The order runs from back to front. The palette was made second but stands last, because
  // windows that float stay above those that do not; hidden windows keep a place too.
  EXPECT_THAT(desk.order(), ElementsAre(0, 2, 3, 1));
  // The front-most window that takes the keyboard.
  EXPECT_EQ(desk.key(), 1u);
  // Raises main above the other ordinary windows only; the palette stays in front of it.
  desk.front(0);
  EXPECT_THAT(desk.order(), ElementsAre(2, 3, 0, 1));

  const std::pair<Point, std::optional<std::size_t>> hits[] = {
      {{280, 120}, 0},             // main's top-left corner, (280, 120) to (680, 420)
      {{310, 160}, 1},             // the palette over main
      {{520, 170}, 0},             // the badge lets it through to main
      {{100, 100}, std::nullopt},  // the backdrop
      {{680, 200}, std::nullopt},  // main's right edge is outside it
  };
  for (const auto& [point, window] : hits) EXPECT_EQ(desk.hit(point), window) << point.x;

  // Main was raised without being given the keyboard, so the palette is still the key window and
  // main reports no focus.
  EXPECT_EQ(desk.snapshot(0).dump(),
            R"({"focused":false,"frame":[280.0,120.0,400.0,300.0],"key":"main","visible":true})");
}

TEST_F(DeskTest, PressesMoveTheKeyboardAndTheBackdropTakesItFromTheApplication) {
  vd::Desk desk = make();
  desk.press(0);
  EXPECT_TRUE(desk.is_key(0));
  // The fallback given to value_or is the wrong answer in each of these checks, so a window that
  // was never told about its focus fails the test.
  EXPECT_TRUE(
      weft::runtime::part<weft::runtime::WindowEnv>(desk[0].runtime()).focused().value_or(false));
  EXPECT_FALSE(
      weft::runtime::part<weft::runtime::WindowEnv>(desk[1].runtime()).focused().value_or(true));

  // A press on no window takes the focus from the whole application. The key index is kept, but
  // is_key holds only while the application is focused as well.
  desk.press(std::nullopt);
  EXPECT_FALSE(desk.focused());
  EXPECT_EQ(desk.key(), 0u) << "the key window stays while the application is not focused";
  EXPECT_FALSE(
      weft::runtime::part<weft::runtime::WindowEnv>(desk[0].runtime()).focused().value_or(true));
  EXPECT_FALSE(desk.is_key(0));

  // A click-through window never takes the keyboard, and a hidden one cannot.
  desk.apply(2, {.raise = true, .focus = true});
  desk.apply(3, {.raise = true, .focus = true});
  EXPECT_FALSE(desk.focused());
  // When the application is focused again, the keyboard goes back to the remembered key window,
  // main, since neither refused request replaced it.
  desk.set_focused(true);
  EXPECT_TRUE(
      weft::runtime::part<weft::runtime::WindowEnv>(desk[0].runtime()).focused().value_or(false));
}

TEST_F(DeskTest, CarriesOutWindowRequestsAndMendsTheKeyWindow) {
  vd::Desk desk = make();
  // A handle works on the state shared with the window's description. What it requests is left
  // there and takes effect at the next drain.
  app::WindowHandle hidden(desk[3].description().shared);
  app::WindowHandle palette(desk[1].description().shared);
  // Open does three things at once: it shows the window, raises it and gives it the keyboard.
  hidden.request(el::WindowRequest::Open);
  desk.drain(0);
  EXPECT_TRUE(desk[3].visible());
  EXPECT_TRUE(desk.is_key(3));
  EXPECT_THAT(desk.order(), ElementsAre(0, 2, 3, 1)) << "it is raised, under the palette";

  // Hiding the key window leaves the keyboard without an owner, so the drain picks a new one: the
  // palette, in front of main and able to take it.
  hidden.request(el::WindowRequest::Hide);
  desk.drain(0);
  EXPECT_FALSE(desk[3].visible());
  EXPECT_TRUE(desk.is_key(1)) << "the front-most window that can takes the keyboard";
  hidden.request(el::WindowRequest::Show);
  desk.drain(0);
  EXPECT_TRUE(desk[3].visible());
  EXPECT_TRUE(desk.is_key(1)) << "a show raises the window without giving it the keyboard";
  hidden.request(el::WindowRequest::Hide);
  desk.drain(0);

  // A palette that stops floating goes down among the others, and a minimized window hides.
  palette.set_always_on_top(false);
  desk.drain(0);
  EXPECT_THAT(desk.order(), ElementsAre(0, 2, 3, 1));
  // Now that the palette no longer floats, main can pass it, unlike in the test of the stacking
  // order.
  desk.front(0);
  EXPECT_THAT(desk.order(), ElementsAre(2, 3, 1, 0));
  palette.minimize();
  desk.drain(0);
  EXPECT_FALSE(desk[1].visible());
  // A minimized window is remembered as such, but a target for reopening is only looked for when
  // no window is in sight.
  const auto candidates = desk.reopen_candidates();
  EXPECT_TRUE(candidates[1].minimized);
  EXPECT_EQ(platform::reopen::target(candidates), std::nullopt) << "main is still in sight";

  // Closing is for good; an application that ends closes every window, and nothing asked after the
  // end revives one.
  hidden.request(el::WindowRequest::Close);
  desk.drain(0);
  hidden.request(el::WindowRequest::Open);
  desk.drain(0);
  EXPECT_FALSE(desk[3].visible());
  // The exit is asked before the show, and both wait for the same drain. Its true result tells the
  // caller that the run is over; with no window left to take the keyboard, the key is empty.
  const app::WindowHandle main(desk[0].description().shared);
  main.exit();
  main.request(el::WindowRequest::Show);
  EXPECT_TRUE(desk.drain(0));
  EXPECT_FALSE(desk[0].visible());
  EXPECT_EQ(desk.key(), std::nullopt);
}

TEST_F(DeskTest, OpensWindowsAtTheirPixelSizeAndKeepsThoseThatHideOnCloseReopenable) {
  // The size is given in pixels: 1600 by 1000 at scale 2 is 800 by 500 points, centred at ((960 -
  // 800) / 2, (540 - 500) / 2) = (80, 20).
  app::Description big = blank("big", {}, {.pixel_size = Size{1600, 1000}});
  big.hide_on_close = true;
  auto window = vd::Window::make(std::move(big), args_, true, desktop_).value();
  EXPECT_EQ(window->frame(), (Rect{80, 20, 800, 500}));
  EXPECT_EQ(window->radius(), 10);

  app::WindowHandle handle(window->description().shared);
  handle.request(el::WindowRequest::Close);
  // A window that hides on close treats the request as a hide: it stays reopenable and asks
  // nothing of the desk's order.
  const vd::Asks closed = window->drain(0);
  EXPECT_FALSE(window->visible());
  EXPECT_TRUE(window->reopen_candidate(true).reopenable);
  // Taken before the second hide, to compare with afterwards. A hide that renewed it would change
  // which window counts as the last one hidden.
  const auto hidden_at = window->reopen_candidate(true).hide_order;
  // Hiding a hidden window leaves its place among the hidden ones as it was.
  handle.request(el::WindowRequest::Hide);
  window->drain(0);
  EXPECT_EQ(window->reopen_candidate(true).hide_order, hidden_at);
  // The window shows itself, but raising and focusing concern its neighbours, so it only returns
  // those as asks for its caller.
  const vd::Asks reopened = window->reopen();
  EXPECT_TRUE(window->visible());
  EXPECT_TRUE(reopened.raise && reopened.focus && !closed.raise);

  auto plain =
      vd::Window::make(blank("plain", {100, 100}, {.borderless = true}), args_, false, desktop_)
          .value();
  EXPECT_EQ(plain->radius(), 0);
  // Without hide_on_close the same request ends the window: it is no longer reopenable, and reopen
  // changes nothing and asks for nothing.
  app::WindowHandle(plain->description().shared).request(el::WindowRequest::Close);
  plain->drain(0);
  EXPECT_FALSE(plain->reopen_candidate(false).reopenable);
  const vd::Asks refused = plain->reopen();
  EXPECT_FALSE(refused.raise || refused.focus || plain->visible());
}

TEST_F(DeskTest, WindowsThatKeepAskingEachOtherWaitAFrameAfterEightPasses) {
  vd::Desk desk = make();
  app::Shared* main = desk[0].description().shared.get();
  app::Shared* palette = desk[1].description().shared.get();
  int asked = 0;
  // Each window's update asks the other one for the focus, and queues the next ask there. The
  // windows outlive the asks, which hold no share of them.
  std::function<void(app::Shared*, app::Shared*)> ask = [&](app::Shared* to, app::Shared* from) {
    // The update runs later, inside drain, when this call of ask has returned. So to and from are
    // captured by value, while asked and ask itself are locals of the test that live on and are
    // captured by reference.
    to->update([&, to, from](AnyState, el::Tx&) {
      ++asked;
      app::WindowHandle(from->shared_from_this()).focus();
      ask(from, to);
      return false;
    });
  };
  // Starts a single chain: main's update queues one on the palette, and that one queues the next
  // on main. Each pass therefore runs two, and 8 passes make 16.
  ask(main, palette);
  testing::internal::CaptureStderr();
  EXPECT_FALSE(desk.drain(0.25));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "weft: windows still made requests of each other after 8 passes at t = 0.250; the rest "
            "wait a frame\n");
  EXPECT_EQ(asked, 16) << "each window asks once in each pass";
  // The seventeenth update was queued by the last one that ran, and is kept for the next frame
  // instead of being dropped.
  EXPECT_TRUE(desk[0].pending() || desk[1].pending());
}

// What the application asks of a window through its runtime is carried out once a step hands it,
// and once only; a close hook's quit is stepped for, and ends the run in the drain that closes.
TEST_F(DeskTest, CarriesOutWhatTheRuntimeAsksOfAWindowOnceAStepHandsIt) {
  vd::Desk desk = make();
  // Minimizing through a transaction stays inside the runtime until advance takes a step; only
  // then does the window count as pending and can drain act on it.
  desk[0].runtime().update([](Blank&, el::Tx& tx) { tx.minimize(); });
  desk.drain(0);
  EXPECT_TRUE(desk[0].visible()) << "no step has handed it yet";
  desk[0].advance(0);
  EXPECT_TRUE(desk[0].pending());
  desk.drain(0);
  EXPECT_FALSE(desk[0].visible());
  // Shows the window again so that a second step and drain would reveal a minimize that had been
  // kept: it would hide once more.
  desk[0].reopen();
  desk[0].advance(0);
  desk.drain(0);
  EXPECT_TRUE(desk[0].visible()) << "the minimize was carried out once";

  app::Description quits = blank("quits", {100, 100});
  // The hook's quit also comes through a transaction, yet the test takes no step itself: the one
  // drain has to close the window, step its runtime and report the exit.
  quits.on_close = [](Blank&, el::Tx& tx) { tx.quit(); };
  auto window = vd::Window::make(std::move(quits), args_, false, desktop_).value();
  app::WindowHandle(window->description().shared).request(el::WindowRequest::Close);
  EXPECT_TRUE(window->drain(0).exit);
}

TEST_F(DeskTest, AWindowThatGoesAwayStopsAskingForMenusThatAreEachRefused) {
  auto window = vd::Window::make(blank("menus", {100, 100}), args_, true, desktop_).value();
  int asked = 0;
  // Anchored to no element, every menu is refused, and each refusal asks for the next.
  std::function<void(el::Tx&)> ask = [&](el::Tx& tx) {
    ++asked;
    tx.popup_menu(popup_menu::PopupMenu::picker({{"a", "A"}}, "a"), "nowhere",
                  [&](Blank&, const std::optional<std::string>&, el::Tx& again) { ask(again); });
  };
  window->runtime().update([&](Blank&, el::Tx& tx) { ask(tx); });
  // Capturing has to begin before the drain, which writes the message checked below.
  testing::internal::CaptureStderr();
  app::WindowHandle(window->description().shared).request(el::WindowRequest::Hide);
  window->drain(0);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(window->visible());
  EXPECT_THAT(said, testing::HasSubstr("kept asking for menus while their window went away"));
  // No menu may be left waiting in the outbox of a window that is gone. The count shows that the
  // chain was followed for a while before it was cut.
  EXPECT_TRUE(weft::runtime::part<weft::runtime::HostOutbox>(window->runtime()).popups().empty());
  EXPECT_GT(asked, 64);
}

// The compositor, on the GPU.

using vd::Composite;
using vd::Slot;
using Pixel = std::array<std::uint8_t, 4>;

// One window for the compositor to draw: a rectangle of a single colour. The width and height are
// cut down to whole pixels for its texture.
struct Layer {
  Rect frame;  ///< In output pixels: the scale is 1.
  Pixel fill;  ///< Premultiplied, as a renderer leaves it.
  float radius = 0;
  bool shadow = false;
  bool key = false;
};

// Draws layers over a flat backdrop and reads the output back as bytes. The backdrop has exactly
// the output's size, so it is neither cropped nor scaled, and a pixel that no window or shadow
// touches equals ground exactly.
class CompositeTest : public testing::Test {
 protected:
  static constexpr gpu::Extent output{200, 160};
  static constexpr Pixel ground{40, 80, 160, 255};

  void SetUp() override {
    // Validated, so that a wrong use of the device fails the test.
    device_ = test::validated_device();
    render::RgbaImage backdrop{output.width, output.height, {}};
    for (std::uint32_t i = 0; i < output.area(); ++i)
      backdrop.rgba.insert(backdrop.rgba.end(), ground.begin(), ground.end());
    path_ = folder_ / "backdrop.png";
    ASSERT_TRUE(render::write_png(path_, output.width, output.height, backdrop.rgba));
  }

  // Gives each layer a slot with a texture of its own size, fills and places it, then draws the
  // slots in the order given, back to front. Every call opens a new Composite, so no case can
  // affect the next one.
  std::vector<std::uint8_t> draw(const std::vector<Layer>& layers) {
    auto composite = Composite::open(device_, path_, output);
    EXPECT_TRUE(composite) << composite.error();
    std::vector<Slot> slots;
    slots.reserve(layers.size());
    gpu::Staging staging(device_);
    for (const Layer& layer : layers) {
      const gpu::Extent size{std::uint32_t(layer.frame.width), std::uint32_t(layer.frame.height)};
      Slot& slot = slots.emplace_back(*composite, size, 1);
      std::vector<std::uint8_t> texels;
      for (std::uint32_t i = 0; i < size.area(); ++i)
        texels.insert(texels.end(), layer.fill.begin(), layer.fill.end());
      staging.write_texture_rows(slot.target(gpu::Format::Rgba8UnormSrgb), 0,
                                 std::as_bytes(std::span(texels)));
      slot.place({layer.frame.x, layer.frame.y}, output, layer.radius, 1, layer.key);
    }
    // The texels have to be submitted before the commands that draw from them.
    staging.submit();
    std::vector<Composite::Layer> drawn;
    // Pointers to the slots are taken only once all of them exist, as a vector that grows would
    // leave earlier ones dangling.
    for (std::size_t i = 0; i < layers.size(); ++i) drawn.push_back({&slots[i], layers[i].shadow});
    // The output has the same sRGB format as the slots' targets, so an opaque colour is decoded
    // and encoded again to the same bytes, which the exact comparisons need.
    auto target = render::Offscreen::with_format(device_, output, gpu::Format::Rgba8UnormSrgb);
    gpu::CommandEncoder encoder = device_.create_command_encoder();
    composite->draw(encoder, target->texture(), drawn);
    device_.submit(std::move(encoder));
    return target->read().value();
  }

  static Pixel at(const std::vector<std::uint8_t>& pixels, std::uint32_t x, std::uint32_t y) {
    const std::size_t offset = (std::size_t(y) * output.width + x) * 4;
    return {pixels[offset], pixels[offset + 1], pixels[offset + 2], pixels[offset + 3]};
  }

  const test::TempDir folder_;
  gpu::Device device_;
  std::string path_;
};

TEST_F(CompositeTest, CutsCornersAndCastsShadowsOnlyBehindEachWindow) {
  constexpr Pixel white{255, 255, 255, 255}, red{200, 0, 0, 255}, clear{0, 0, 0, 0};
  // A shadow shows in blue, the strongest channel of the ground: 160 must fall below 156, so a
  // rounding difference does not count as one.
  const auto darker = [](Pixel pixel) { return pixel[2] < ground[2] - 4; };
  struct Probe {
    std::uint32_t x, y;
    std::function<bool(Pixel)> holds;
    const char* what;
  };
  struct Case {
    const char* what;
    std::vector<Layer> layers;
    std::vector<Probe> probes;
  };
  const auto is = [](Pixel expected) {
    return [expected](Pixel pixel) { return pixel == expected; };
  };
  // Windows cover their frame without its right and bottom edges: the one from (20, 20) at 60 by
  // 40 ends before (80, 60), so y = 62 and y = 64 lie just below it. The pill's radius of 100 is
  // limited to half its height, 10. Its left end is then centred at (30, 30), and pixel (22, 21)
  // lies about 11.3 from there, outside.
  const Case cases[] = {
      {"square corners and no shadow",
       {{{20, 20, 60, 40}, white}},
       {{20, 20, is(white), "the corner"}, {50, 62, is(ground), "below, no shadow"}}},
      {"rounded corners",
       {{{20, 20, 60, 40}, white, 10}},
       {{20, 20, is(ground), "the cut corner"},
        {50, 40, is(white), "the middle"},
        {20, 40, is(white), "the left edge"}}},
      {"a radius beyond half the smaller side makes a pill",
       {{{20, 20, 60, 20}, white, 100}},
       {{22, 21, is(ground), "outside the round end"}, {50, 21, is(white), "the flat top"}}},
      {"a shadow under the window, never on it",
       {{{20, 20, 60, 40}, white, 10, true}},
       {{50, 64, darker, "below"},
        {50, 40, is(white), "the window itself"},
        {5, 150, is(ground), "far away"}}},
      {"transparent texels show what is behind",
       {{{20, 20, 60, 40}, clear}},
       {{50, 40, is(ground), "inside"}}},
      {"a window's shadow falls on the window behind it",
       {{{10, 10, 120, 120}, red}, {{40, 40, 60, 40}, white, 10, true}},
       {{70, 84, [](Pixel pixel) { return pixel[0] < 200 - 4 && pixel[0] > 0; }, "on red"},
        {70, 60, is(white), "the front window"},
        {15, 15, is(red), "the back window"}}},
  };
  // Each case is drawn once and all its probes read the same output.
  for (const Case& each : cases) {
    const auto pixels = draw(each.layers);
    for (const Probe& probe : each.probes) {
      const Pixel pixel = at(pixels, probe.x, probe.y);
      EXPECT_TRUE(probe.holds(pixel))
          << each.what << ", " << probe.what << ": " << int(pixel[0]) << "," << int(pixel[1]) << ","
          << int(pixel[2]) << "," << int(pixel[3]);
    }
  }
}

TEST_F(CompositeTest, TheKeyWindowCastsTheLargerDarkerShadow) {
  const auto below = [&](bool key) {
    // The window ends at y = 80, so this is the blue of the ground 8 pixels below its middle; a
    // lower value means a darker shadow.
    return at(draw({{{60, 20, 80, 60}, {255, 255, 255, 255}, 10, true, key}}), 100, 88)[2];
  };
  EXPECT_LT(below(true), below(false));
}

TEST(Slot, PadsTheMaskForTheKeyWindowsBlur) {
  // Three deviations of a 14-point blur, at a quarter of the pixels: ceil(10.5 × scale) texels.
  EXPECT_EQ(Slot::pad_for(1), 44u);
  // ceil(10.5 × 2) = 21 texels of 4 pixels each make 84; at scale 1 the 10.5 is rounded up to 11,
  // which gives 44.
  EXPECT_EQ(Slot::pad_for(2), 84u);
  // The padding is added on both sides before dividing by 4 and rounding up: (1 + 2 × 44) / 4 =
  // 22.25 becomes 23. Below, (100 + 168) / 4 is exactly 67, and (41 + 168) / 4 = 52.25 becomes 53.
  EXPECT_EQ(Slot::mask_size({1, 1}, Slot::pad_for(1)), (gpu::Extent{23, 23}));
  EXPECT_EQ(Slot::mask_size({100, 41}, Slot::pad_for(2)), (gpu::Extent{67, 53}));
}

}  // namespace
}  // namespace weft::tooling
