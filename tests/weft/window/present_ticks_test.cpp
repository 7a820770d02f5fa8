// The refreshes that the X server announces through its Present extension, on the display the
// tests share, and a window host paced by them. Its virtual screen refreshes at 60 Hz.

#include <algorithm>
#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "weft/app/app.h"
#include "weft/display/image_atlas.h"
#include "weft/frame/surface_stats.h"
#include "weft/platform/qt/desktop.h"
#include "weft/runtime/cx.h"
#include "weft/runtime/frame_output.h"
#include "weft/text/atlas.h"
#include "weft/window/event_loop.h"

namespace weft::window {
namespace {

namespace event = platform::event;
using platform::Platform;

using ::test::desktop;

struct Tick {
  /// When it was handed out.
  double time = 0;
  event::FrameTick tick;
};

/// Hands out what the desktop's `wait` does, and keeps the ticks of the window it watches.
class Watched final : public Platform {
 public:
  explicit Watched(Platform& platform) : platform_(platform) {}

  /// Turns the loop until `until`, on the platform's clock.
  void run(EventLoop& loop, double until) {
    horizon_ = until;
    while (now() < until) loop.turn();
  }

  double now() const override { return platform_.now(); }
  std::vector<platform::Event> wait(std::optional<double> deadline) override {
    std::vector<platform::Event> events =
        platform_.wait(std::min(deadline.value_or(horizon_), horizon_));
    for (const platform::Event& each : events) {
      if (const auto* tick = std::get_if<event::FrameTick>(&each.what))
        ticks.push_back({now(), *tick});
    }
    return events;
  }
  std::shared_ptr<platform::MainQueue> main_queue() override { return platform_.main_queue(); }
  platform::Capabilities capabilities() const override { return platform_.capabilities(); }
  platform::Settings settings() override { return platform_.settings(); }
  std::vector<platform::Display> displays() const override { return platform_.displays(); }
  Point pointer_position() const override { return platform_.pointer_position(); }
  std::expected<std::unique_ptr<platform::Window>, std::string> create_window(
      const platform::WindowAttributes& attributes) override {
    return platform_.create_window(attributes);
  }
  platform::Clipboard& clipboard() override { return platform_.clipboard(); }
  bool open_url(const std::string& url) override { return platform_.open_url(url); }
  void set_icon(std::string_view encoded) override { platform_.set_icon(encoded); }
  void listen_for_handoffs(platform::handoff::Listener listener) override {
    platform_.listen_for_handoffs(std::move(listener));
  }

  std::vector<Tick> ticks;

 private:
  Platform& platform_;
  double horizon_ = 0;
};

/// The ticks for `window` that come within `seconds`.
std::vector<Tick> ticks_within(Platform& platform, platform::WindowId window, double seconds) {
  std::vector<Tick> ticks;
  for (const double end = platform.now() + seconds; platform.now() < end;) {
    for (const platform::Event& each : platform.wait(end)) {
      const auto* tick = std::get_if<event::FrameTick>(&each.what);
      if (tick && each.window == window) ticks.push_back({platform.now(), *tick});
    }
  }
  return ticks;
}

/// How many refreshes apart two times are, and how far from a whole number of them.
struct Refreshes {
  double count;
  double off;
};
Refreshes refreshes_between(double earlier, double later, double period) {
  const double count = (later - earlier) / period;
  return {count, std::abs(count - std::round(count))};
}

TEST(PresentTicks, ComeAtTheRefreshesWhileAskedForAndStopAfter) {
  Platform& platform = desktop();
  auto made = platform.create_window({.title = "ticks", .size = {200, 150}});
  ASSERT_TRUE(made);
  platform::Window& window = **made;
  ASSERT_TRUE(window.has_frame_ticks());
  window.show(false);
  EXPECT_TRUE(ticks_within(platform, window.id(), 0.1).empty()) << "ticks nobody asked for";

  window.set_frame_ticks(true);
  const std::vector<Tick> ticks = ticks_within(platform, window.id(), 0.5);
  ASSERT_GE(ticks.size(), 15);
  for (std::size_t at = 0; at < ticks.size(); ++at) {
    const auto [time, tick] = ticks[at];
    SCOPED_TRACE(at);
    EXPECT_GT(tick.period, 1.0 / 64);
    EXPECT_LT(tick.period, 1.0 / 56);
    // The refresh it names comes after the one that sent it, so it may be in the past by the
    // time a busy machine hands it out, though never by much.
    EXPECT_LT(time - tick.target, 0.1);
    EXPECT_LE(tick.target - time, tick.period * 1.1);
  }
  // One a refresh, though a busy server may let one slip now and then.
  std::size_t irregular = 0;
  for (std::size_t at = 1; at < ticks.size(); ++at) {
    const Refreshes apart =
        refreshes_between(ticks[at - 1].tick.target, ticks[at].tick.target, ticks[at].tick.period);
    EXPECT_GE(apart.count, 0.9) << at;
    irregular += apart.off >= 0.2;
  }
  EXPECT_LE(irregular * 4, ticks.size()) << irregular << " ticks off the refreshes";

  // Asked for again at once, they go on.
  window.set_frame_ticks(false);
  window.set_frame_ticks(true);
  EXPECT_GE(ticks_within(platform, window.id(), 0.2).size(), 5);

  window.set_frame_ticks(false);
  // One may have been on its way.
  ticks_within(platform, window.id(), 0.05);
  EXPECT_TRUE(ticks_within(platform, window.id(), 0.3).empty());
}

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

TEST(PresentTicks, PaceAWindowWhileItMovesAndStopWhenItRests) {
  Watched platform(desktop());
  Graphics graphics(platform);
  EventLoop loop(platform, graphics, "weft-present-ticks-test");
  app::App<Fade> fade("Fade", fade_view);
  fade.size = {200, 150};
  std::vector<double> motion_times;
  fade.on_frame = [&](const app::FrameEnd& end) { motion_times.push_back(end.motion_time); };
  const auto stats = std::make_shared<frame::surface_stats::Shared>();
  fade.surface_stats = stats;
  const app::AppHandle<Fade> handle = fade.handle();
  ASSERT_TRUE(loop.start(std::move(fade), {}));
  // The first frames may take a few refreshes to settle.
  platform.run(loop, platform.now() + 0.5);
  ASSERT_FALSE(graphics.presents.empty());
  platform.ticks.clear();
  platform.run(loop, platform.now() + 0.2);
  EXPECT_TRUE(platform.ticks.empty()) << "a window at rest asked for ticks";

  const std::size_t first = graphics.presents.size(), first_motion = motion_times.size();
  const double asked = platform.now();
  handle.update([](Fade& state, el::Tx&) { state.faded = true; });
  platform.run(loop, asked + 0.3);
  const std::span presents = std::span(graphics.presents).subspan(first);
  ASSERT_GE(presents.size(), 10);
  ASSERT_FALSE(platform.ticks.empty());
  // After the first, each frame is drawn on a tick, for the refresh that it names.
  const auto tick_before = [&](double present) {
    const auto after = std::ranges::upper_bound(platform.ticks, present, {}, &Tick::time);
    return after == platform.ticks.begin() ? nullptr : &*(after - 1);
  };
  const double period = platform.ticks.front().tick.period;
  for (const double present : presents.subspan(1)) {
    const Tick* tick = tick_before(present);
    ASSERT_NE(tick, nullptr);
    EXPECT_LT(present - tick->time, period) << "a frame drawn with no tick since the last";
  }
  // The runtime steps from one tick's target to another's, which the server's refreshes space
  // unevenly, never by a timer's even period.
  const auto between_targets = [&](double gap) {
    for (std::size_t from = 0; from < platform.ticks.size(); ++from) {
      for (std::size_t to = from + 1; to < platform.ticks.size(); ++to) {
        const double apart = platform.ticks[to].tick.target - platform.ticks[from].tick.target;
        if (std::abs(apart - gap) < 1e-6) return true;
      }
    }
    return false;
  };
  const std::span steps = std::span(motion_times).subspan(first_motion + 1);
  std::size_t targeted = 0;
  for (std::size_t at = 1; at < steps.size(); ++at)
    targeted += between_targets(steps[at] - steps[at - 1]);
  EXPECT_GE(targeted, 8);
  EXPECT_GE(targeted * 4, (steps.size() - 1) * 3) << targeted << " of " << steps.size() - 1;
  const frame::surface_stats::SurfaceStats counted = stats->read();
  using frame::surface_stats::Counter;
  EXPECT_GE(counted.total(Counter::Redraws) - counted.total(Counter::Unpaced), presents.size() - 2);

  // The fade is over by now; the ticks stop, and so do the frames.
  platform.run(loop, asked + 0.8);
  platform.ticks.clear();
  const std::size_t resting = graphics.presents.size();
  platform.run(loop, platform.now() + 0.3);
  EXPECT_TRUE(platform.ticks.empty());
  EXPECT_EQ(graphics.presents.size(), resting);
  EXPECT_NE(stats->read().pacing.kind, frame::surface_stats::Pacing::Kind::DisplayLink);
}

}  // namespace
}  // namespace weft::window
