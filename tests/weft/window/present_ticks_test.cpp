// The refreshes that the X server announces through its Present extension, on the display the
// tests share, and a window host paced by them. When the server's notices come, and when the
// loop gets to them, is up to the machine's load, so these tests hold the ticks to their order
// and number; what a tick says of the refresh is checked in the tests of its cadence, and the
// host's pacing on the desktop in memory.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <gtest/gtest.h>
#include <xcb/present.h>
#include <xcb/xcb.h>

#include "weft/app/app.h"
#include "weft/display/image_atlas.h"
#include "weft/frame/surface_stats.h"
#include "weft/platform/qt/desktop.h"
#include "weft/runtime/cx.h"
#include "weft/runtime/frame_output.h"
#include "weft/text/atlas.h"
#include "weft/window/event_loop.h"
#include "weft/window/forwarding_platform.h"

namespace weft::window {
namespace {

namespace event = platform::event;
using platform::Platform;
using platform::PresentedAt;

using ::test::desktop;

struct Tick {
  /// When it was handed out.
  double time = 0;
  event::FrameTick tick;

  /// The refresh that sent it, on the server's clock.
  double refresh() const { return tick.target - tick.period; }
};

/// Longer than any wait for what must come, however loaded the machine.
constexpr double kPatience = 10;

/// The ticks for `window` that come until there are `count` of them, or for `seconds`.
std::vector<Tick> ticks_of(Platform& platform, platform::WindowId window, double seconds,
                           std::size_t count = SIZE_MAX) {
  std::vector<Tick> ticks;
  for (const double end = platform.now() + seconds; platform.now() < end && ticks.size() < count;) {
    for (const platform::Event& each : platform.wait(end)) {
      const auto* tick = std::get_if<event::FrameTick>(&each.what);
      if (tick && each.window == window) ticks.push_back({platform.now(), *tick});
    }
  }
  return ticks;
}

TEST(PresentTicks, ComeOneARefreshWhileAskedForAndStopAfter) {
  Platform& platform = desktop();
  auto made = platform.create_window({.title = "ticks", .size = {200, 150}});
  ASSERT_TRUE(made);
  platform::Window& window = **made;
  ASSERT_TRUE(window.has_frame_ticks());
  window.show(false);
  EXPECT_TRUE(ticks_of(platform, window.id(), 0.1).empty()) << "ticks nobody asked for";

  window.set_frame_ticks(true);
  const std::vector<Tick> ticks = ticks_of(platform, window.id(), kPatience, 15);
  ASSERT_GE(ticks.size(), 15);
  for (std::size_t at = 0; at < ticks.size(); ++at) {
    const auto [time, tick] = ticks[at];
    SCOPED_TRACE(at);
    EXPECT_GT(tick.period, 0);
    // For the refresh after the one that sent it, which came before it was handed out.
    EXPECT_LE(tick.target - time, tick.period + 1e-9);
    // Each for a refresh of its own, in their order.
    if (at > 0) {
      EXPECT_GT(ticks[at].refresh(), ticks[at - 1].refresh());
    }
  }

  // Asked for again at once, they go on.
  window.set_frame_ticks(false);
  window.set_frame_ticks(true);
  EXPECT_GE(ticks_of(platform, window.id(), kPatience, 5).size(), 5);

  window.set_frame_ticks(false);
  // One may have been handed over already.
  ticks_of(platform, window.id(), 0.05);
  EXPECT_TRUE(ticks_of(platform, window.id(), 0.3).empty());
}

/// Presents pictures to a window through the Present extension, on a connection of its own, as a
/// GPU driver does.
class Driver {
 public:
  explicit Driver(std::uint32_t window) : window_(window) {
    auto* geometry =
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window_), nullptr);
    if (!geometry) return;
    pixmap_ = xcb_generate_id(connection_);
    xcb_create_pixmap(connection_, geometry->depth, pixmap_, window_, geometry->width,
                      geometry->height);
    std::free(geometry);
  }
  ~Driver() { xcb_disconnect(connection_); }
  Driver(const Driver&) = delete;
  Driver& operator=(const Driver&) = delete;

  bool ready() const { return pixmap_ != 0; }
  void present() {
    xcb_present_pixmap(connection_, window_, pixmap_, ++serial_, 0, 0, 0, 0, 0, 0, 0,
                       XCB_PRESENT_OPTION_NONE, 0, 0, 0, 0, nullptr);
    xcb_flush(connection_);
  }

 private:
  xcb_connection_t* connection_ = xcb_connect(nullptr, nullptr);
  std::uint32_t window_;
  xcb_pixmap_t pixmap_ = 0;
  std::uint32_t serial_ = 0;
};

TEST(PresentTicks, TellWhenEachPresentOfADriverThatPresentsThroughTheExtensionWasShown) {
  Platform& platform = desktop();
  auto made = platform.create_window({.title = "presents", .size = {120, 90}});
  ASSERT_TRUE(made);
  platform::Window& window = **made;
  window.show(false);
  ASSERT_TRUE(test::turn_until([&] { return window.frame().width > 0; }));

  // A driver that hands its pictures over otherwise is told of by no notice, and numbers none.
  for (int present = 0; present < 3; ++present) {
    window.about_to_present();
    EXPECT_EQ(window.present_number(), std::nullopt);
  }
  EXPECT_TRUE(window.settle_present_times(0).empty());
}

TEST(PresentTicks, NumberADriversPresentsOnceItsFirstNoticeHasCome) {
  Platform& platform = desktop();
  auto made = platform.create_window({.title = "presents", .size = {120, 90}});
  ASSERT_TRUE(made);
  platform::Window& window = **made;
  window.show(false);
  ASSERT_TRUE(test::turn_until([&] { return window.frame().width > 0; }));
  Driver driver(window.number());
  ASSERT_TRUE(driver.ready());

  // Until the first notice of the driver's presents has come, each present is unnumbered.
  std::optional<std::uint64_t> first;
  for (const double end = platform.now() + kPatience; !first && platform.now() < end;) {
    window.about_to_present();
    first = window.present_number();
    driver.present();
    // A moment for the notice, rather than a flood of presents.
    if (!first) platform.wait(platform.now() + 0.002);
  }
  ASSERT_TRUE(first) << "no notice of the driver's presents came";
  // Of those presents, only the last was numbered, and so only it is told of.
  std::vector<PresentedAt> told = window.settle_present_times(kPatience);
  ASSERT_EQ(told.size(), 1);
  EXPECT_EQ(told[0].number, *first);

  // Each present made once the one before was told of is shown, one after another.
  std::optional<double> before;
  for (std::uint64_t more = 1; more <= 3; ++more) {
    window.about_to_present();
    EXPECT_EQ(window.present_number(), *first + more);
    driver.present();
    told = window.settle_present_times(kPatience);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].number, *first + more);
    ASSERT_TRUE(told[0].at) << "a present that nothing overtook was never shown";
    EXPECT_LE(*told[0].at, platform.now());
    EXPECT_GE(*told[0].at, before.value_or(*told[0].at));
    before = told[0].at;
  }
  EXPECT_TRUE(window.take_present_times().empty());
}

/// Hands the host what the desktop's `wait` does, and keeps the ticks it hands out, on a clock of
/// the test's own: the desktop's while the window's frames are not paced by ticks, and otherwise
/// one that stands still between ticks and moves, as each is handed out, to just after the refresh
/// that sent it. However late a loaded machine hands a tick over, the host sees it as soon as it
/// could have come, so that each of its frames is one that a tick asked for.
class Watched final : public test::ForwardingPlatform {
 public:
  using ForwardingPlatform::ForwardingPlatform;

  /// The window's pacing, which says which clock runs.
  void watch(std::shared_ptr<const frame::surface_stats::Shared> stats) {
    stats_ = std::move(stats);
  }
  /// Turns the loop until `done`, for `seconds` of the desktop's time at most. Answers `done`.
  bool run(EventLoop& loop, double seconds, const std::function<bool()>& done = nullptr) {
    horizon_ = platform_.now() + seconds;
    while (platform_.now() < horizon_ && !(done && done())) loop.turn();
    return done && done();
  }
  bool paced() const {
    return stats_ && stats_->read().pacing.kind == frame::surface_stats::Pacing::Kind::DisplayLink;
  }
  /// How many times the ticks have paced the window and stopped.
  int paced_runs() const {
    follow();
    return runs_;
  }

  double now() const override {
    follow();
    last_ = paced_ ? stood_ : platform_.now() - behind_;
    return last_;
  }
  std::vector<platform::Event> wait(std::optional<double> deadline) override {
    follow();
    // While paced, what the loop waits for comes with the next tick, as its time does.
    double until = horizon_;
    if (deadline && !paced_) until = std::min(until, *deadline + behind_);
    if (deadline && paced_ && *deadline <= stood_) until = platform_.now();
    std::vector<platform::Event> events = platform_.wait(until);
    for (const platform::Event& each : events) {
      const auto* tick = std::get_if<event::FrameTick>(&each.what);
      if (!tick) continue;
      if (paced_) stood_ = std::max(stood_, tick->target - tick->period + 1e-6);
      ticks.push_back({now(), *tick});
    }
    return events;
  }
  std::vector<Tick> ticks;

 private:
  /// Changes clocks as the pacing changes, the time going on from the last that was read: the
  /// ticks were asked for after it, so none is for a refresh before it.
  void follow() const {
    const bool paced = this->paced();
    if (paced == paced_) return;
    if (paced) {
      stood_ = last_;
    } else {
      behind_ = platform_.now() - stood_;
      ++runs_;
    }
    paced_ = paced;
  }

  std::shared_ptr<const frame::surface_stats::Shared> stats_;
  double horizon_ = 0;
  mutable bool paced_ = false;
  mutable int runs_ = 0;
  /// The time while paced.
  mutable double stood_ = 0;
  /// How far the time lags the desktop's while not paced.
  mutable double behind_ = 0;
  mutable double last_ = 0;
};

/// Presents nothing, and remembers when it was asked to.
class Graphics final : public window::Graphics {
 public:
  explicit Graphics(const Platform& platform) : platform_(platform) {}

  std::expected<std::unique_ptr<Canvas>, std::string> open(platform::Window&, bool) override {
    return std::make_unique<Recorder>(*this);
  }

  std::vector<double> presents;

 private:
  class Recorder final : public Canvas {
   public:
    explicit Recorder(Graphics& graphics) : graphics_(graphics) {}
    bool translucent() const override { return false; }
    std::expected<void, Missed> present(const runtime::FrameOutput& output, gpu::Extent,
                                        const runtime::Damage&) override {
      graphics_.presents.push_back(graphics_.platform_.now());
      for (std::size_t page = 0; page < output.glyphs.page_count(); ++page)
        output.glyphs.take_dirty_rows(page);
      for (std::size_t page = 0; page < output.images.page_count(); ++page)
        output.images.take_dirty_rows(page);
      return {};
    }
    bool finished() override { return true; }
    void end_launch() override {}
    void release_surface() override {}

   private:
    Graphics& graphics_;
  };

  const Platform& platform_;
};

struct Fade {
  bool faded = false;
};

el::El fade_view(const Fade& fade, runtime::Cx&) {
  return el::row()
      .key("fade")
      .size(40, 40)
      .fill(Color{0.2f, 0.4f, 0.8f, 1})
      .opacity(fade.faded ? 0 : 1)
      .opacity_motion(weft_motion::Tween{0.4f})
      .w_full()
      .h_full();
}

struct Frame {
  double time;
  double motion_time;
};

TEST(PresentTicks, PaceAWindowWhileItMovesAndStopWhenItRests) {
  Watched platform(desktop());
  Graphics graphics(platform);
  EventLoop loop(platform, graphics, "weft-present-ticks-test");
  app::App<Fade> fade("Fade", fade_view);
  fade.size = {200, 150};
  std::vector<Frame> frames;
  fade.on_frame = [&](const app::FrameEnd& end) {
    frames.push_back({platform.now(), end.motion_time});
  };
  const auto stats = std::make_shared<frame::surface_stats::Shared>();
  fade.surface_stats = stats;
  platform.watch(stats);
  const app::AppHandle<Fade> handle = fade.handle();
  ASSERT_TRUE(loop.start(std::move(fade), {}));
  // The first frames may take a few refreshes to settle.
  ASSERT_TRUE(platform.run(loop, kPatience, [&] { return !graphics.presents.empty(); }));
  platform.run(loop, 0.5);
  ASSERT_TRUE(platform.run(loop, kPatience, [&] { return !platform.paced(); }));
  // One may have been handed over already.
  platform.run(loop, 0.05);
  platform.ticks.clear();
  platform.run(loop, 0.2);
  EXPECT_TRUE(platform.ticks.empty()) << "a window at rest asked for ticks";

  const std::size_t first = graphics.presents.size(), first_frame = frames.size();
  const int runs = platform.paced_runs();
  handle.update([](Fade& state, el::Tx&) { state.faded = true; });
  // Until the fade is over, and the ticks that paced it have stopped.
  ASSERT_TRUE(platform.run(loop, kPatience, [&] { return platform.paced_runs() > runs; }));
  const std::span presents = std::span(graphics.presents).subspan(first);
  const std::span moved = std::span(frames).subspan(first_frame);
  ASSERT_GE(moved.size(), 3);
  ASSERT_GE(presents.size(), 3);

  // The first draws at once; each after it is drawn for a tick of its own, when it comes.
  const auto tick_at = [&](double time) -> const Tick* {
    const auto found = std::ranges::find(platform.ticks, time, &Tick::time);
    return found == platform.ticks.end() ? nullptr : &*found;
  };
  for (const double present : presents.subspan(1)) {
    EXPECT_NE(tick_at(present), nullptr) << "a frame presented with no tick";
  }
  for (std::size_t at = 1; at < moved.size(); ++at) {
    SCOPED_TRACE(at);
    const Tick* tick = tick_at(moved[at].time);
    ASSERT_NE(tick, nullptr) << "a frame drawn with no tick";
    EXPECT_GT(moved[at].time, moved[at - 1].time) << "two frames for one tick";
    // The runtime steps from one tick's target to the next's, which the server's refreshes
    // space unevenly, never by a timer's even period.
    if (at == 1) continue;
    const Tick* before = tick_at(moved[at - 1].time);
    ASSERT_NE(before, nullptr);
    EXPECT_NEAR(moved[at].motion_time - moved[at - 1].motion_time,
                tick->tick.target - before->tick.target, 1e-6);
  }
  const frame::surface_stats::SurfaceStats counted = stats->read();
  using frame::surface_stats::Counter;
  EXPECT_GE(counted.total(Counter::Redraws) - counted.total(Counter::Unpaced), presents.size() - 2);

  // At rest, the ticks stay stopped, and so do the frames.
  platform.run(loop, 0.05);
  platform.ticks.clear();
  const std::size_t resting = graphics.presents.size();
  platform.run(loop, 0.3);
  EXPECT_TRUE(platform.ticks.empty());
  EXPECT_EQ(graphics.presents.size(), resting);
  EXPECT_FALSE(platform.paced());
}

}  // namespace
}  // namespace weft::window
