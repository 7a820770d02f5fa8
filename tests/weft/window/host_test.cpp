// Window hosts on a desktop in memory: its clock jumps from one deadline to the next, so these
// runs take no real time.

#include <atomic>
#include <chrono>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "weft/app/app.h"
#include "weft/display/image_atlas.h"
#include "weft/edit/text_edit.h"
#include "weft/platform/memory/memory_platform.h"
#include "weft/runtime/cx.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/input_time.h"
#include "weft/text/text_system.h"
#include "weft/video/fake/fake_media.h"
#include "weft/video/video.h"
#include "weft/window/event_loop.h"

namespace weft::window {
namespace {

using platform::memory::MemoryPlatform;
using shortcuts::Shortcut;

/// Presents nothing anywhere, and remembers when it was asked to, on the platform's clock.
class Graphics final : public window::Graphics {
 public:
  explicit Graphics(const MemoryPlatform& platform) : platform_(platform) {}

  // The cast is unchecked, so this Graphics works only with windows that a MemoryPlatform made.
  // Each canvas keeps a reference back to this object and writes its records here, so the Graphics
  // has to outlive the canvases it opened.
  std::expected<std::unique_ptr<Canvas>, std::string> open(platform::Window& window,
                                                           bool transparent) override {
    return std::make_unique<Recorder>(*this, static_cast<platform::memory::MemoryWindow&>(window),
                                      transparent);
  }

  /// As a surface whose last present is still on its way. `free` says that it was made.
  void hold() { held_ = true; }
  // Clears the hold before it wakes anyone, so a loop that reacts at once finds the canvas free.
  // The callback is taken out of wake_ first and so runs once. It runs on a thread of its own, as
  // a wake from a graphics driver might, and is joined here, so it has returned before the test
  // goes on. If no frame found the canvas busy there is no callback and nothing runs.
  void free() {
    held_ = false;
    if (auto wake = std::exchange(wake_, nullptr)) std::jthread(std::move(wake)).join();
  }
  /// How often the frame loop found the canvas busy.
  int found_busy = 0;

  /// Each present takes the next outcome, and succeeds once they have run out.
  std::deque<std::expected<void, Missed>> outcomes;
  // Times of all calls to present, missed ones included, while presents holds just those that
  // succeeded. The difference between the two sizes is the number of misses.
  std::vector<double> attempts;
  // This vector and the four below grow together, one entry for each successful present, so the
  // same index in each of them speaks of the same frame.
  std::vector<double> presents;
  /// Of each present: how many instances it drew, and whether it went out in a transaction of
  /// the window's views.
  std::vector<std::size_t> instances;
  std::vector<bool> in_transaction;
  /// The damage that each present was told of, and what it drew.
  std::vector<runtime::Damage> damages;
  std::vector<std::vector<display::Instance>> drawn;

 private:
  class Recorder final : public Canvas {
   public:
    Recorder(Graphics& graphics, const platform::memory::MemoryWindow& window, bool translucent)
        : graphics_(graphics), window_(window), translucent_(translucent) {}
    bool translucent() const override { return translucent_; }
    // Says yes while the Graphics is held, and keeps the callback to run once it is freed. A later
    // call replaces the callback kept before, so the newest one is woken.
    bool busy(const std::function<void()>& free) override {
      Graphics& g = graphics_;
      if (!g.held_) return false;
      ++g.found_busy;
      g.wake_ = free;
      return true;
    }
    // Plays a surface that may miss. The attempt is noted first, then the next scripted outcome is
    // taken, and a miss returns before anything else is recorded. A miss also leaves the atlases'
    // changed rows untaken, so they are still there for the frame that does get through.
    std::expected<void, Missed> present(const runtime::FrameOutput& output, gpu::Extent,
                                        const runtime::Damage& damage) override {
      Graphics& g = graphics_;
      EXPECT_FALSE(g.held_) << "a frame that would wait for the one before";
      g.attempts.push_back(g.platform_.now());
      // Starts as a success, since a default-made expected holds its value; this is what each
      // present gets once the scripted outcomes are used up.
      std::expected<void, Missed> outcome;
      if (!g.outcomes.empty()) {
        outcome = g.outcomes.front();
        g.outcomes.pop_front();
      }
      if (!outcome) return outcome;
      g.presents.push_back(g.platform_.now());
      g.instances.push_back(output.list.instances.size());
      // Read at the moment of presenting, because the window may leave the transaction again
      // before the test looks.
      g.in_transaction.push_back(window_.in_transaction());
      g.damages.push_back(damage);
      g.drawn.push_back(output.list.instances);
      upload(output.glyphs);
      upload(output.images);
      return outcome;
    }
    bool finished() override { return true; }
    void end_launch() override {}
    void release_surface() override {}

   private:
    /// As a renderer takes what changed in an atlas.
    static void upload(auto& atlas) {
      // The rows are taken and dropped, as nothing here draws them. Without this the atlas would
      // go on holding them as changed from one frame to the next.
      for (std::size_t page = 0; page < atlas.page_count(); ++page) atlas.take_dirty_rows(page);
    }

    Graphics& graphics_;
    const platform::memory::MemoryWindow& window_;
    bool translucent_;
  };

  const MemoryPlatform& platform_;
  // Set by hold and cleared by free. While it is set, busy answers yes and a call to present is a
  // test failure.
  bool held_ = false;
  // Empty until a frame finds the canvas busy, and emptied again by free.
  std::function<void()> wake_;
};

struct Counter {
  int count = 0;
  bool faded = false;
};

// Shows the count as text and a box whose opacity follows `faded`. Changing `count` gives a change
// that one frame can show, while changing `faded` starts a long tween that keeps frames coming:
// tests that need an animating window flip `faded`, and tests that need a single new picture raise
// `count`.
el::El counter_view(const Counter& counter, runtime::Cx&) {
  return el::column(el::text(std::to_string(counter.count)).key("count"),
                    el::row()
                        .key("fade")
                        .size(40, 40)
                        .fill(Color{0.2f, 0.4f, 0.8f, 1})
                        .opacity(counter.faded ? 0 : 1)
                        .opacity_motion(weft_motion::Tween{4}))
      .w_full()
      .h_full();
}

/// A desktop in memory for an application that a test describes itself.
struct BareDesktop {
  /// Turns until the loop waits with no deadline.
  void settle() {
    // The platform counts waits without a deadline in rests(), so the loop turns until that count
    // moves. An application that always has a timer or a frame pending would keep this turning
    // forever, so it suits only those that come to rest.
    for (const int before = platform.rests(); platform.rests() == before;) loop.turn();
  }
  /// Turns until the clock has moved on by `seconds`. A loop that keeps turning while no time
  /// passes waits for something that never comes.
  void run_for(double seconds) {
    const double end = platform.now() + seconds;
    // The horizon keeps the clock from jumping past `end` when the loop's next deadline lies
    // further off or there is none. That is why the time can be compared exactly afterwards.
    platform.set_horizon(end);
    for (int idle_turns = 0; platform.now() < end && idle_turns < 1000;) {
      const double before = platform.now();
      loop.turn();
      // Turns count as idle only in a row: as soon as the clock moves the count starts again at 0.
      // After 1000 turns on the same instant the loop gives up, and the check below reports it
      // because the clock has not reached `end`.
      idle_turns = platform.now() == before ? idle_turns + 1 : 0;
    }
    EXPECT_EQ(platform.now(), end) << "the loop spins";
    platform.set_horizon(std::nullopt);
  }

  // The order of these members matters. Graphics refers to the platform, and the loop to both, so
  // they are built in this order and destroyed in the reverse one, with the loop gone before what
  // it uses.
  MemoryPlatform platform;
  Graphics graphics{platform};
  EventLoop loop{platform, graphics, "weft-window-test"};
};

/// One application in one window on the desktop in memory.
struct Desktop {
  /// `prepare` sets the desktop up before the window opens.
  explicit Desktop(const std::function<void(app::App<Counter>&)>& configure = {},
                   const std::function<void(MemoryPlatform&)>& prepare = {}) {
    // Capabilities, the tick rate and the like have to be in place before the loop starts, as the
    // window is opened then.
    if (prepare) prepare(platform);
    app::App<Counter> counter("Counter", counter_view);
    counter.size = {320, 240};
    counter.min_size = Size{200, 150};
    // Both hooks keep the address of this Desktop to write into its vectors, so a Desktop has to
    // stay where it was built.
    counter.on_frame = [this](const app::FrameEnd& end) {
      motion_times.push_back(end.motion_time);
    };
    // Notes when the application was polled and returns false, so that the polling by itself gives
    // no reason for a new picture.
    counter.poll = [this](Counter&, el::Tx&, double) {
      polls.push_back(platform.now());
      return false;
    };
    // Taken before the application is moved into the loop below; afterwards the handle is the
    // test's way to reach its state.
    handle = counter.handle();
    // Runs after the defaults above, so a test can replace the view, the size or the hooks, and
    // before the start, so the window opens with what it chose.
    if (configure) configure(counter);
    EXPECT_TRUE(loop.start(std::move(counter), {}));
  }

  /// Turns until the clock has reached `time`. A loop that keeps turning while no time passes is
  /// stuck on something it never handles.
  void run_until(double time) {
    // A time that has already been reached makes no turn at all. Otherwise the horizon stops the
    // clock at `time`, however far off the loop's own next deadline is.
    platform.set_horizon(time);
    for (int idle_turns = 0; platform.now() < time;) {
      const double before = platform.now();
      loop.turn();
      idle_turns = platform.now() == before ? idle_turns + 1 : 0;
      // A stuck loop fails the test and is left after 10,000 turns without progress, so that the
      // run ends with a message instead of hanging.
      if (idle_turns == 10'000) {
        ADD_FAILURE() << "the loop spins at " << before;
        break;
      }
    }
    platform.set_horizon(std::nullopt);
  }
  void run_for(double seconds) { run_until(platform.now() + seconds); }
  /// Turns until the loop waits with no deadline.
  void settle() {
    for (const int before = platform.rests(); platform.rests() == before;) loop.turn();
  }

  /// As the application sees it, read between two turns.
  Counter state() {
    // Reads the state through the handle, as the loop owns the application. The update writes into
    // a local by reference, so the turn that runs it has to come before the return. It answers
    // false to say that nothing changed, which keeps the reading itself from causing a frame.
    Counter seen;
    handle.update_if([&seen](Counter& counter, el::Tx&) {
      seen = counter;
      return false;
    });
    loop.turn();
    return seen;
  }

  MemoryPlatform platform;
  Graphics graphics{platform};
  EventLoop loop{platform, graphics, "weft-window-test"};
  // Null until the constructor has made the application and taken its handle.
  app::AppHandle<Counter> handle{nullptr};
  std::vector<double> motion_times;
  std::vector<double> polls;
};

/// In milliseconds.
std::vector<double> gaps(std::span<const double> times) {
  // Takes times in seconds and rounds each gap to a thousandth of a millisecond, so that tests can
  // compare with ==. A refresh at 60 Hz is 0.0166667 s, which becomes 16667 and then 16.667. There
  // is one gap fewer than there are times, and none for an empty list or a single time.
  std::vector<double> between;
  for (std::size_t index = 1; index < times.size(); ++index) {
    between.push_back(std::round((times[index] - times[index - 1]) * 1e6) / 1e3);
  }
  return between;
}

TEST(Host, OpensShownAtItsSizeAndRestsOnceDrawn) {
  Desktop desktop;
  desktop.settle();
  const platform::memory::MemoryWindow* window = desktop.platform.last_window();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->shown());
  EXPECT_EQ(window->frame().size(), (Size{320, 240}));
  EXPECT_EQ(window->attributes().title, "Counter");
  EXPECT_EQ(desktop.graphics.presents.size(), 1);

  // Ten idle seconds: every wait is one without a deadline, and nothing is drawn.
  const int rests = desktop.platform.rests();
  // With no deadline pending, the first wait runs straight to the horizon. That is one rest for
  // all ten seconds, where a loop that woke up in between would count more.
  desktop.run_for(10);
  EXPECT_EQ(desktop.platform.rests(), rests + 1);
  EXPECT_EQ(desktop.graphics.attempts.size(), 1);
}

TEST(Host, RetriesAnOccludedSurfaceLessAndLessOftenWhileTheApplicationGoesOn) {
  Desktop desktop;
  desktop.settle();
  // Six misses are scripted, so the seventh attempt after the opening frame is the first to
  // succeed.
  for (int miss = 0; miss < 6; ++miss) {
    desktop.graphics.outcomes.push_back(std::unexpected(Missed::Occluded));
  }
  desktop.handle.update([](Counter& counter, el::Tx&) { ++counter.count; });
  const double start = desktop.platform.now();
  std::vector<double> updates;
  // One update is posted at each of the seconds 1 to 4, while the surface is still out of sight.
  // Each notes the time at which it runs, which shows whether it was kept waiting for the next
  // attempt.
  for (int second = 1; second <= 4; ++second) {
    desktop.run_until(start + second);
    desktop.handle.update([&](Counter& counter, el::Tx&) {
      ++counter.count;
      updates.push_back(desktop.platform.now());
    });
  }
  desktop.run_until(start + 9);

  const std::vector<double>& attempts = desktop.graphics.attempts;
  ASSERT_EQ(attempts.size(), 1 + 7);
  // The first attempt belongs to the opening frame and is left out. The seven others have six
  // gaps: the wait doubles from 250 ms and stays at 2000 ms. Together they come to 7.75 seconds,
  // which fits in the nine that were run.
  EXPECT_EQ(gaps(std::span(attempts).subspan(1)),
            (std::vector<double>{250, 500, 1000, 2000, 2000, 2000}));
  // The updates were taken as they came, none waiting for a frame.
  EXPECT_EQ(updates, (std::vector<double>{start + 1, start + 2, start + 3, start + 4}));
  // One update before the misses and four during them.
  EXPECT_EQ(desktop.state().count, 5);
  // Only the opening frame and the last attempt got through; the six in between were misses.
  EXPECT_EQ(desktop.graphics.presents, (std::vector<double>{attempts.front(), attempts.back()}));
}

TEST(Host, AdvancesAMotionByAQuarterOfASecondAtMostAfterAStall) {
  Desktop desktop;
  desktop.settle();
  desktop.handle.update([](Counter& counter, el::Tx&) { counter.faded = true; });
  desktop.run_for(0.5);
  // The index of the first frame after the stall. The check below also makes sure that the
  // animation was well under way, so that there is a frame before it to measure from.
  const std::size_t before = desktop.motion_times.size();
  ASSERT_GT(before, 20);
  // Moves the clock without turning the loop, as if the process had been held up for a second in
  // the middle of the animation.
  desktop.platform.advance(1);
  desktop.run_for(0.02);
  ASSERT_GT(desktop.motion_times.size(), before);
  // More than a second has passed between these two frames on the clock, yet the motion goes on by
  // 0.25. Stepping by the whole time would make the animation jump.
  EXPECT_NEAR(desktop.motion_times[before] - desktop.motion_times[before - 1], 0.25, 1e-9);
}

TEST(Host, FollowsTheDesktopsTicksWhileItAnimatesAndStopsThemAtRest) {
  Desktop desktop({}, [](MemoryPlatform& platform) { platform.set_tick_rate(60); });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  EXPECT_FALSE(window.ticking());
  const std::size_t first = desktop.graphics.presents.size();

  // 0.105 seconds are 6.3 refreshes at 60 Hz. Such a step is not a whole number of refreshes,
  // which helps to tell a frame drawn at once from one that waited for a tick.
  desktop.platform.advance(0.105);
  const double asked = desktop.platform.now();
  desktop.handle.update([](Counter& counter, el::Tx&) { counter.faded = true; });
  desktop.run_for(0.2);
  EXPECT_TRUE(window.ticking());
  // A reference and not a copy, so the checks further down also see the frames drawn after this
  // line.
  const std::vector<double>& presents = desktop.graphics.presents;
  ASSERT_GT(presents.size(), first + 5);
  // The first frame after a rest draws at once; the rest come at the refreshes, one each.
  EXPECT_EQ(presents[first], asked);
  // Starts one frame after the immediate one, because the gap between that frame and the first
  // tick can have any length up to the spacing rules of the link.
  const std::vector<double> spaced = gaps(std::span(presents).subspan(first + 1));
  EXPECT_TRUE(std::ranges::all_of(spaced, [](double gap) { return gap == 16.667; }))
      << testing::PrintToString(spaced);
  // Checks that the last present falls on a whole refresh. Half a refresh is added so that a
  // rounding error cannot wrap around: 12.9999999 refreshes become 13.4999999, which leaves
  // 0.4999999 and is near 0.5, whereas without it the remainder would be 0.9999999 instead of
  // about 0.
  EXPECT_NEAR(std::fmod(presents.back() * 60 + 0.5, 1.0), 0.5, 1e-6);
  // The runtime steps to the frames' targets, a refresh apart.
  const std::vector<double> steps = gaps(std::span(desktop.motion_times).last(4));
  EXPECT_TRUE(std::ranges::all_of(steps, [](double gap) { return gap == 16.667; }))
      << testing::PrintToString(steps);

  // Long enough for the fade to finish, so that the loop can settle and the ticks have no more
  // use.
  desktop.run_for(5);
  desktop.settle();
  EXPECT_FALSE(window.ticking());
  const std::size_t resting = presents.size();
  desktop.run_for(1);
  EXPECT_EQ(presents.size(), resting);
}

TEST(Host, DrawsAChangeAtOnceAfterARestThoughAFrameThatRepeatedTheLastCameJustBefore) {
  Desktop desktop({}, [](MemoryPlatform& platform) { platform.set_tick_rate(60); });
  desktop.settle();
  desktop.platform.advance(0.105);
  const std::size_t first = desktop.graphics.presents.size();
  // Returning true asks for a frame although the state is the same. The frame is built but shows
  // nothing new, so it is not presented and the count of presents stays at `first`.
  desktop.handle.update_if([](Counter& counter, el::Tx&) {
    counter.count = counter.count;
    return true;
  });
  desktop.settle();
  ASSERT_EQ(desktop.graphics.presents.size(), first);

  // Less than a refresh and a half later: the frame that showed nothing new reached no screen.
  desktop.platform.advance(0.01);
  const double asked = desktop.platform.now();
  desktop.handle.update([](Counter& counter, el::Tx&) { ++counter.count; });
  desktop.run_for(0.1);
  ASSERT_GT(desktop.graphics.presents.size(), first);
  // The time is compared exactly: the change is drawn in the instant in which it was asked for,
  // not at a later tick.
  EXPECT_EQ(desktop.graphics.presents[first], asked);
}

TEST(Host, TriesAgainAtTheNextTickAfterATimeoutWhileTheTicksRun) {
  Desktop desktop({}, [](MemoryPlatform& platform) { platform.set_tick_rate(60); });
  desktop.settle();
  desktop.handle.update([](Counter& counter, el::Tx&) { counter.faded = true; });
  desktop.run_for(0.1);
  ASSERT_TRUE(desktop.platform.last_window()->ticking());
  const std::size_t before = desktop.graphics.attempts.size();
  // Compared again after the timeout. An unchanged number shows that the ticks ran on, and were
  // not stopped and started to get the next attempt.
  const int switches = desktop.platform.last_window()->tick_switches();
  desktop.graphics.outcomes.push_back(std::unexpected(Missed::Timeout));
  desktop.run_for(0.1);
  EXPECT_EQ(desktop.platform.last_window()->tick_switches(), switches);
  // Starts at the last attempt before the timeout, so that the gaps on both sides of the missed
  // frame are among those checked. A retry on a timer of its own would show up as a gap other than
  // 16.667.
  const std::vector<double> spaced = gaps(std::span(desktop.graphics.attempts).subspan(before - 1));
  ASSERT_GE(spaced.size(), 5);
  EXPECT_TRUE(std::ranges::all_of(spaced, [](double gap) { return gap == 16.667; }))
      << testing::PrintToString(spaced);
}

struct Lamps {
  int presses = 0;
  bool far_moved = false;
};

// The pressed lamp is the left half of the near one. The far lamp ends at x 240, exactly where the
// moved one begins, so the two touch without overlapping and damage for one place does not cover
// the other by chance.
constexpr Rect kNearLamp{0, 0, 80, 24}, kPressedLamp{0, 0, 40, 24}, kFarLamp{200, 150, 40, 40},
    kMovedLamp{240, 150, 40, 40};

/// Each press halves the near lamp or makes it whole again; the far one moves at a word from
/// elsewhere. Neither animates.
el::El lamps_view(const Lamps& lamps, runtime::Cx&) {
  // Odd counts give the half lamp: 0 presses draw it 80 wide, 1 press 40, 2 presses 80 again. The
  // height is 24 either way, so a press does not shift the lamp below, whose margin is its y less
  // this height.
  const Rect near = lamps.presses % 2 ? kPressedLamp : kNearLamp;
  const Rect far = lamps.far_moved ? kMovedLamp : kFarLamp;
  return el::column(el::row()
                        .key("near")
                        .size(near.width, near.height)
                        .fill(Color{0.9f, 0.8f, 0.2f, 1})
                        .no_motion()
                        .on_press([](Lamps& lamps, el::Tx&) { ++lamps.presses; }),
                    el::row()
                        .key("far")
                        .size(far.width, far.height)
                        .ml(far.x)
                        .mt(far.y - near.height)
                        .fill(Color{0.2f, 0.4f, 0.8f, 1})
                        .no_motion())
      .w_full()
      .h_full();
}

/// Whether some region of the damage takes in all of `rect`.
bool covers(const runtime::Damage& damage, Rect rect) {
  // The rectangle has to lie within a single region. One that is covered only by two regions
  // together does not count, so this can say no to damage that would in fact be enough, but not
  // yes to damage that is too small. Damage of the whole window covers everything.
  const display::Bounds want = display::Bounds::of(rect);
  return damage.whole || std::ranges::any_of(damage.regions, [&](const display::Bounds& region) {
           return region.intersection(want) == want;
         });
}

bool draws_at(const std::vector<display::Instance>& drawn, Rect rect) {
  // Asks for exactly one instance with just this rectangle. A lamp drawn twice, or one caught
  // halfway through a motion, fails; the lamps turn motion off so that their rectangles can be
  // compared exactly.
  return std::ranges::count(drawn, rect, &display::Instance::rect) == 1;
}

TEST(Host, RunsInputWhileTheCanvasIsBusyAndThenDrawsOneFrameOfTheNewestStateWithAllItsDamage) {
  BareDesktop desktop;
  desktop.platform.set_tick_rate(60);
  app::App<Lamps> lamps("Lamps", lamps_view);
  lamps.size = {320, 240};
  const app::AppHandle<Lamps> handle = lamps.handle();
  ASSERT_TRUE(desktop.loop.start(std::move(lamps), {}));
  desktop.settle();
  const platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  Graphics& graphics = desktop.graphics;
  const auto presses = [&] {
    // Stays at -1 if the turn below did not run the update, so a missed reading cannot pass for 0
    // presses.
    int seen = -1;
    handle.update_if([&](Lamps& lamps, el::Tx&) {
      seen = lamps.presses;
      return false;
    });
    desktop.loop.turn();
    return seen;
  };
  ASSERT_EQ(graphics.presents.size(), 1);
  // The places of both lamps are made sure of first, as the damage checked later is measured from
  // what this frame shows.
  ASSERT_TRUE(draws_at(graphics.drawn[0], kNearLamp) && draws_at(graphics.drawn[0], kFarLamp));

  // The frame before is still on its way when a press and a change from elsewhere come.
  graphics.hold();
  // The centre of the half lamp is (20, 12), which lies in the lamp whether it is whole or halved,
  // so the press and the release both land on it.
  const Point near = kPressedLamp.center();
  desktop.platform.push(window.id(), platform::event::Button{.point = near, .pressed = true});
  desktop.platform.push(window.id(), platform::event::Button{.point = near, .pressed = false});
  handle.update([](Lamps& lamps, el::Tx&) { lamps.far_moved = true; });
  desktop.run_for(0.5);
  EXPECT_GT(graphics.found_busy, 0);
  // The single attempt is that of the opening frame. Building frames may go on while the canvas is
  // held, but present must not be called, and the recorder checks that for itself as well.
  EXPECT_EQ(graphics.attempts.size(), 1) << "nothing presents while the canvas is busy";
  EXPECT_EQ(presses(), 1) << "the press ran all the same";

  // Once it is free, one frame shows both, told of both changes since the frame it shows.
  graphics.free();
  desktop.run_for(0.5);
  // Two changes came in while the canvas was held, and still there is just one new present: the
  // frames that had to wait are not queued up and played one by one.
  ASSERT_EQ(graphics.presents.size(), 2);
  const runtime::Damage& merged = graphics.damages.back();
  EXPECT_FALSE(merged.whole);
  // The frame on the screen still has the whole near lamp and the far lamp in its old place, so
  // both old places have to be repainted, besides the new place of the far lamp. Damage from the
  // newest step alone could leave out one of the changes.
  EXPECT_TRUE(covers(merged, kNearLamp) && covers(merged, kFarLamp) && covers(merged, kMovedLamp))
      << testing::PrintToString(merged.regions.size());
  EXPECT_TRUE(draws_at(graphics.drawn[1], kPressedLamp) && draws_at(graphics.drawn[1], kMovedLamp));

  // A frame that found no image free drew nothing, and the next is told of the change since the
  // one still shown.
  graphics.outcomes.push_back(std::unexpected(Missed::Timeout));
  handle.update([](Lamps& lamps, el::Tx&) { lamps.far_moved = false; });
  desktop.run_for(0.5);
  // The opening frame, the merged frame, the timeout and the retry make four attempts. Three of
  // them were presents.
  ASSERT_EQ(graphics.attempts.size(), 4);
  ASSERT_EQ(graphics.presents.size(), 3);
  EXPECT_FALSE(graphics.damages.back().whole);
  // The screen still shows the lamp in its moved place, since the missed frame did not reach it.
  // The retry therefore has to be told of the place it left and of the place it went to.
  EXPECT_TRUE(covers(graphics.damages.back(), kMovedLamp) &&
              covers(graphics.damages.back(), kFarLamp));
  EXPECT_TRUE(draws_at(graphics.drawn[2], kPressedLamp) && draws_at(graphics.drawn[2], kFarLamp));
}

TEST(Host, KeepsAHiddenLauncherFromShowingUntilABusyCanvasHasTakenItsPicture) {
  BareDesktop desktop;
  platform::Capabilities capabilities = desktop.platform.capabilities();
  // Turned on in a copy of the platform's own capabilities, so the others stay as they are. It has
  // to be set before the loop starts and opens the window.
  capabilities.hidden_drawing = true;
  desktop.platform.set_capabilities(capabilities);
  app::App<Lamps> lamps("Lamps", lamps_view);
  lamps.size = {320, 240};
  lamps.window_options.launcher = true;
  // Held before the start, so that the very first picture already finds the canvas busy.
  desktop.graphics.hold();
  ASSERT_TRUE(desktop.loop.start(std::move(lamps), {}));
  desktop.run_for(0.2);
  const platform::memory::MemoryWindow* window = desktop.platform.last_window();
  ASSERT_NE(window, nullptr);
  // Shows that a picture was really tried while the canvas was held. Without this the window might
  // be hidden simply because nothing had got as far as drawing yet.
  EXPECT_GT(desktop.graphics.found_busy, 0);
  EXPECT_TRUE(desktop.graphics.attempts.empty());
  EXPECT_FALSE(window->shown()) << "shown before its picture was drawn";

  // Its picture first, and the window's frames once it shows.
  desktop.graphics.free();
  desktop.run_for(0.2);
  EXPECT_FALSE(desktop.graphics.presents.empty());
  EXPECT_TRUE(window->shown());
}

TEST(Host, GoesOnDrawingEveryFourRefreshesWhenTheTicksStopComing) {
  Desktop desktop({}, [](MemoryPlatform& platform) { platform.set_tick_rate(60); });
  desktop.settle();
  desktop.handle.update([](Counter& counter, el::Tx&) { counter.faded = true; });
  desktop.run_for(0.1);
  const std::size_t ticked = desktop.graphics.presents.size();
  // The platform stops delivering ticks but the window is not told, so the link still counts as
  // running. This is what the frame loop has to get over by a deadline of its own.
  desktop.platform.withhold_ticks = true;
  desktop.run_for(0.5);
  ASSERT_TRUE(desktop.platform.last_window()->ticking());
  // Begins with the first frame after the ticks stopped; the gap that leads up to it is left out.
  // Four refreshes of 16.667 ms make 66.667.
  const std::vector<double> late = gaps(std::span(desktop.graphics.presents).subspan(ticked));
  ASSERT_GE(late.size(), 5);
  EXPECT_TRUE(std::ranges::all_of(late, [](double gap) { return gap == 66.667; }))
      << testing::PrintToString(late);

  desktop.platform.withhold_ticks = false;
  const std::size_t back = desktop.graphics.presents.size();
  desktop.run_for(0.2);
  const std::vector<double> again = gaps(std::span(desktop.graphics.presents).subspan(back));
  ASSERT_GE(again.size(), 5);
  // Only the last gap is checked, as the first frames after the ticks return may still follow the
  // slower pace.
  EXPECT_EQ(again.back(), 16.667);
}

struct Pane {
  bool shown = true;
  float left = 20;
};

// The two boxes have keys of their own, so going from one to the other ends the first element and
// starts a second instead of changing one in place. They have the same size and margin, which
// leaves the text beside them where it was.
el::El pane_view(const Pane& pane, runtime::Cx&) {
  el::El pane_box = el::row().key("pane").size(120, 80).material(0, 0.8f).ml(pane.left);
  el::El gone = el::row().key("gone").size(120, 80).fill(Color{1, 0, 0, 1}).ml(pane.left);
  return el::column(pane.shown ? std::move(pane_box) : std::move(gone),
                    el::text("beside").key("text"))
      .w_full()
      .h_full();
}

TEST(Host, ShowsMaterialsInTheDesktopsViewsWhereItHasThemAndFillsThemFlatElsewhere) {
  // Makes the function that prepares a platform. The flag is copied into it, as the function runs
  // after this call has returned.
  const auto desktop_for = [](bool native) {
    return [native](MemoryPlatform& platform) {
      platform.set_capabilities({.native_materials = native, .glass_materials = native});
    };
  };
  const auto configure = [](app::App<Pane>& pane) {
    pane.size = {320, 240};
    pane.window_options.transparent = true;
  };
  // Does for a Pane what Desktop does for a Counter, and settles in its constructor, so that the
  // first frame has been presented before the test looks at anything.
  struct PaneDesktop {
    explicit PaneDesktop(const std::function<void(MemoryPlatform&)>& prepare,
                         const std::function<void(app::App<Pane>&)>& configure) {
      prepare(platform);
      app::App<Pane> pane("Pane", pane_view);
      configure(pane);
      handle = pane.handle();
      EXPECT_TRUE(loop.start(std::move(pane), {}));
      settle();
    }
    void settle() {
      for (const int before = platform.rests(); platform.rests() == before;) loop.turn();
    }
    MemoryPlatform platform;
    Graphics graphics{platform};
    EventLoop loop{platform, graphics, "weft-window-test"};
    app::AppHandle<Pane> handle{nullptr};
  };

  PaneDesktop flat(desktop_for(false), configure);
  PaneDesktop native(desktop_for(true), configure);
  const platform::memory::MemoryWindow& window = *native.platform.last_window();
  // The view takes the place of the box, in the transaction that presents the frame without it.
  EXPECT_EQ(native.graphics.instances.back() + 1, flat.graphics.instances.back());
  EXPECT_TRUE(native.graphics.in_transaction.back());
  EXPECT_FALSE(flat.graphics.in_transaction.back());
  EXPECT_TRUE(flat.platform.last_window()->materials().empty());
  ASSERT_EQ(window.materials().size(), 1);
  // The key of the view is kept for the checks below. Finding the same key after the pane has
  // moved or gone shows that the view was changed and not replaced by a new one.
  const auto& [view, material] = *window.materials().begin();
  EXPECT_EQ(material.style, platform::MaterialStyle::Glass);
  EXPECT_EQ(material.alpha, 0.8f);
  EXPECT_EQ(material.frame, (Rect{20, 0, 120, 80}));
  EXPECT_TRUE(window.presents_with_transaction());

  native.handle.update([](Pane& pane, el::Tx&) { pane.left = 40; });
  native.settle();
  EXPECT_EQ(window.materials().at(view).frame, (Rect{40, 0, 120, 80}));
  EXPECT_TRUE(native.graphics.in_transaction.back());

  // Gone once its exit is over, it is hidden with the next frame, and the frames after that go
  // out by themselves.
  const std::vector<bool>& in_transaction = native.graphics.in_transaction;
  const std::size_t shown = in_transaction.size();
  native.handle.update([](Pane& pane, el::Tx&) { pane.shown = false; });
  native.settle();
  EXPECT_EQ(window.materials().at(view).alpha, 0);
  EXPECT_FALSE(window.presents_with_transaction());
  native.handle.update([](Pane& pane, el::Tx&) { pane.left = 0; });
  native.settle();
  const std::vector<bool> after(in_transaction.begin() + static_cast<std::ptrdiff_t>(shown),
                                in_transaction.end());
  // Finds the first frame that went out without a transaction. For frames of {true, true, false,
  // false} this is the third: at least one before it was in a transaction with the views, and from
  // there on none may be.
  const auto direct = std::ranges::find(after, false);
  ASSERT_NE(direct, after.end());
  EXPECT_GT(direct - after.begin(), 0) << "the frame that hid the view";
  EXPECT_EQ(std::count(direct, after.end(), true), 0);
}

TEST(Host, PresentsInTransactionsWhileTheUserResizesTheWindowOrItsFrameAnimates) {
  Desktop desktop(
      {}, [](MemoryPlatform& platform) { platform.set_capabilities({.native_materials = true}); });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  ASSERT_FALSE(window.presents_with_transaction());

  desktop.platform.push(window.id(), platform::event::LiveResize{true});
  // A single turn has to be enough: the window must be in the transaction mode before the first
  // frame of the resize is drawn.
  desktop.loop.turn();
  EXPECT_TRUE(window.presents_with_transaction());
  // Makes a frame at the new size while the user still holds the edge. The frame has no material
  // that would need a transaction, so the live resize alone has to keep the mode on.
  desktop.platform.push(window.id(), platform::event::Resized{{360, 260}, 1});
  desktop.settle();
  EXPECT_TRUE(window.presents_with_transaction()) << "a frame drawn meanwhile keeps it";
  desktop.platform.push(window.id(), platform::event::LiveResize{false});
  desktop.loop.turn();
  EXPECT_FALSE(window.presents_with_transaction());

  // The frames of an animated resize are presented in transactions until it lands.
  desktop.handle.update([](Counter&, el::Tx& tx) { tx.resize_window({420, 300}, true); });
  // Stops while the window is still on its way to the new size, so the live resize below
  // interrupts a running animation.
  desktop.run_for(0.1);
  EXPECT_TRUE(window.presents_with_transaction());
  // A live resize takes the frame from the animation, which presents in them no more.
  desktop.platform.push(window.id(), platform::event::LiveResize{true});
  desktop.loop.turn();
  desktop.platform.push(window.id(), platform::event::LiveResize{false});
  // If the animation still held its claim on transactions after it was interrupted, the mode would
  // stay on here although the live resize is over.
  desktop.settle();
  EXPECT_FALSE(window.presents_with_transaction());
  EXPECT_EQ(window.frame().size(), (Size{420, 300}));
}

TEST(Host, ShowsAndHidesAPanelAtOnce) {
  Desktop desktop([](app::App<Counter>& counter) { counter.window_options.panel = true; });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  EXPECT_TRUE(window.shown());
  EXPECT_EQ(window.opacity(), 1);
  // This test and the hiding below belong together: opacity and click-through both change with the
  // visibility of a panel, so that a hidden one neither shows nor takes the pointer.
  EXPECT_FALSE(window.click_through());
  EXPECT_TRUE(window.attributes().panel);

  desktop.handle.request(el::WindowRequest::Hide);
  // One turn and no settling: the request has to be carried out at once, without a fade that takes
  // further frames.
  desktop.loop.turn();
  EXPECT_FALSE(window.shown());
  EXPECT_EQ(window.opacity(), 0);
  EXPECT_TRUE(window.click_through());
  desktop.handle.request(el::WindowRequest::Show);
  desktop.settle();
  EXPECT_TRUE(window.shown());
  EXPECT_EQ(window.opacity(), 1);
}

TEST(Host, KeepsAClickThroughPanelLettingThePointerThroughWhileItIsShown) {
  Desktop desktop([](app::App<Counter>& counter) {
    counter.window_options.panel = true;
    counter.window_options.click_through = true;
  });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  ASSERT_TRUE(window.shown());
  EXPECT_TRUE(window.click_through());
  // Hiding makes any panel let the pointer through. Showing it again must go back to what the
  // options asked for, which for this panel is click-through and not its opposite.
  desktop.handle.request(el::WindowRequest::Hide);
  desktop.loop.turn();
  desktop.handle.request(el::WindowRequest::Show);
  desktop.settle();
  EXPECT_TRUE(window.shown());
  EXPECT_TRUE(window.click_through());
}

TEST(Host, HandsHelpTextsToADesktopThatShowsThemItselfOnlyWhenTheyChange) {
  Desktop desktop(
      [](app::App<Counter>& app) {
        // Replaces the default view. The count decides the help text and `faded` changes only how
        // another element looks, so the test can make frames with and without a new text.
        app.view = runtime::View([](const Counter& counter, runtime::Cx&) {
          return el::column(el::row()
                                .key("button")
                                .size(40.25f, 30)
                                .help(counter.count > 0 ? "Reset" : "Add one"),
                            el::row().key("faded").size(10, 10).opacity(counter.faded ? 0.5f : 1));
        });
      },
      [](MemoryPlatform& platform) { platform.set_capabilities({.native_tooltips = true}); });
  desktop.settle();
  const platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  const auto texts = [&] {
    std::vector<std::string> all;
    for (const auto& [tag, tooltip] : window.tooltips()) all.push_back(tooltip.text);
    return all;
  };
  EXPECT_EQ(texts(), std::vector<std::string>{"Add one"});
  // The button is 40.25 wide, while the area given to the desktop is 40 wide.
  EXPECT_EQ(window.tooltips().begin()->second.area, (Rect{0, 0, 40, 30}));

  desktop.handle.update([](Counter& counter, el::Tx&) { ++counter.count; });
  desktop.settle();
  EXPECT_EQ(texts(), std::vector<std::string>{"Reset"});
  // One tooltip for the first text and one for the second.
  EXPECT_EQ(window.tooltips_added(), 2);
  desktop.handle.update([](Counter& counter, el::Tx&) { counter.faded = true; });
  desktop.settle();
  // The frame drew the other row at a new opacity but left text and area as they were, so nothing
  // was added again.
  EXPECT_EQ(window.tooltips_added(), 2);
}

TEST(Host, OffersItsMenusToAGlobalMenuBarAndCarriesOutWhatIsPickedThere) {
  Desktop desktop(
      [](app::App<Counter>& app) {
        app.menu_item({.id = "check", .title = "Check"},
                      [](Counter& counter, el::Tx&) { ++counter.count; });
      },
      [](MemoryPlatform& platform) { platform.global_menu_bar = true; });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  ASSERT_TRUE(window.global_menu());
  EXPECT_TRUE(window.global_menu()->find("check"));
  EXPECT_TRUE(window.global_menu()->find("weft.window.minimize"));

  // This pick names no version and is carried out. The picks further down name the version of the
  // menus they were made in.
  desktop.platform.push(window.id(), platform::event::MenuItemPicked{"check"});
  desktop.settle();
  EXPECT_EQ(desktop.state().count, 1);

  // Items added later are offered again, and a pick made in the menus before them is dropped.
  const std::uint64_t first = window.global_menu_version();
  desktop.handle.shared().menu.add({.id = "later", .title = "Later"});
  // The update changes nothing in the state. It gives the loop a step in which the item added
  // above can be noticed and offered.
  desktop.handle.update([](Counter&, el::Tx&) {});
  desktop.settle();
  EXPECT_EQ(window.global_menus_offered(), 2);
  EXPECT_GT(window.global_menu_version(), first);
  EXPECT_TRUE(window.global_menu()->find("later"));
  // The item still exists under the same name, yet the pick is dropped because its version is the
  // old one. The count stays at 1.
  desktop.platform.push(window.id(), platform::event::MenuItemPicked{"check", first});
  desktop.settle();
  EXPECT_EQ(desktop.state().count, 1);
  desktop.platform.push(window.id(),
                        platform::event::MenuItemPicked{"check", window.global_menu_version()});
  desktop.settle();
  EXPECT_EQ(desktop.state().count, 2);
  // Nothing new to offer, nothing offered.
  desktop.handle.update([](Counter&, el::Tx&) {});
  desktop.settle();
  EXPECT_EQ(window.global_menus_offered(), 2);

  // The desktop reports that it could not show the menus. The reason ends up in the application's
  // list of menu errors, after the words \"native menu\".
  desktop.platform.push(window.id(), platform::event::GlobalMenuFailed{"no room"});
  desktop.settle();
  const std::vector<native_menu::MenuError> errors = desktop.handle.shared().menu.errors();
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors.back().message(), "native menu: no room");

  desktop.platform.push(window.id(), platform::event::MenuItemPicked{"weft.window.minimize"});
  desktop.settle();
  EXPECT_TRUE(window.minimized());
}

/// "title [keys]" per item, "-" per separator, "> title" per submenu with its items indented.
std::vector<std::string> outline(const popup_menu::PopupMenu& menu,
                                 const std::string& indent = "") {
  std::vector<std::string> lines;
  for (const popup_menu::Entry& entry : menu.entries) {
    if (const auto* item = std::get_if<popup_menu::PopupItem>(&entry.value)) {
      lines.push_back(indent + item->title +
                      (item->shortcut ? " [" + item->shortcut->to_string() + "]" : ""));
    } else if (const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value)) {
      lines.push_back(indent + "> " + submenu->title);
      // Submenus are written by the same function with two more spaces of indent, and their lines
      // follow directly after their title. The order of the result is therefore the order in which
      // a reader would meet the items.
      for (std::string& line : outline(submenu->menu, indent + "  ")) lines.push_back(line);
    } else {
      lines.push_back(indent + "-");
    }
  }
  return lines;
}

TEST(Host, PutsTheStandardMenusInTheApplicationsOwnOnceAndYieldsTheirShortcutsToIt) {
  Desktop desktop(
      [](app::App<Counter>& app) {
        // A handler for items that are only looked at and not picked.
        const auto nothing = [](Counter&, el::Tx&) {};
        app.menu_item({.id = "revert", .title = "Revert", .shortcut = Shortcut::of("cmd+z")},
                      nothing);
        app.menu_item(
            {.id = "guide", .title = "Guide", .location = {native_menu::Location::Menu, "Help"}},
            nothing);
        app.menu_item({.id = "find",
                       .title = "Find",
                       .location = {native_menu::Location::Menu, "Edit"},
                       .shortcut = Shortcut::of("cmd+f")},
                      nothing);
      },
      [](MemoryPlatform& platform) { platform.global_menu_bar = true; });
  desktop.settle();
  const platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  ASSERT_TRUE(window.global_menu());
  // The application's items come before the standard ones in a menu they share, as Find does in
  // Edit and Guide in Help. Revert has taken super+z, so Undo is listed without a shortcut, while
  // Redo keeps its own. Each standard menu appears once, although the application named two of
  // them itself.
  EXPECT_EQ(
      outline(*window.global_menu()),
      (std::vector<std::string>{
          "Revert [super+z]", "> File", "  Quit Counter [super+q]", "> Edit", "  Find [super+f]",
          "  Undo", "  Redo [shift+super+z]", "  -", "  Cut [super+x]", "  Copy [super+c]",
          "  Paste [super+v]", "  Select All [super+a]", "> Window", "  Minimize [super+m]",
          "  Close [super+w]", "> Help", "  Guide", "  -", "  About Counter"}));
}

TEST(Host, OffersMinimizeAndClosePickedInTheMenuBarToTheFocusedElementFirst) {
  Desktop desktop(
      [](app::App<Counter>& app) {
        app.view = runtime::View([](const Counter& counter, runtime::Cx& cx) {
          // Ctrl+M and Ctrl+W count here, and no other key.
          return el::column(el::row().key("taker").size(40, 40).focusable().on_key(
                                [](Counter& later, const KeyEvent& key, el::Tx&) {
                                  // Returning false lets a key go on to whoever is next, and
                                  // returning true ends its way here. The count therefore tells
                                  // how many picks reached this element as keys.
                                  if (!key.key.is_command('m') && !key.key.is_command('w'))
                                    return false;
                                  ++later.count;
                                  return true;
                                }),
                            counter_view(counter, cx));
        });
      },
      [](MemoryPlatform& platform) { platform.global_menu_bar = true; });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  const auto pick = [&](const char* id) {
    desktop.platform.push(window.id(), platform::event::MenuItemPicked{id});
    desktop.settle();
  };
  namespace event = platform::event;
  // The point (20, 20) lies within the 40 by 40 element, so the click gives it the focus.
  desktop.platform.push(window.id(), platform::event::Button{.point = {20, 20}, .pressed = true});
  desktop.platform.push(window.id(), platform::event::Button{.point = {20, 20}, .pressed = false});
  desktop.settle();
  pick("weft.window.minimize");
  pick("weft.window.close");
  // Both picks were taken by the element, one count each. The window is neither minimised nor
  // closed, because the menu's own action comes only after a refusal.
  EXPECT_EQ(desktop.state().count, 2);
  EXPECT_FALSE(window.minimized());
  EXPECT_NE(desktop.platform.last_window(), nullptr);

  // With nothing to take them, the window does as the menu says.
  desktop.handle.update([](Counter&, el::Tx& tx) { tx.blur(); });
  desktop.settle();
  pick("weft.window.minimize");
  EXPECT_TRUE(window.minimized());
  EXPECT_EQ(desktop.state().count, 2);
}

TEST(Host, ShapesATranslucentWindowsShadowAgainOnceTheFrameAfterAChangeIsPresented) {
  // The opaque window runs through the same steps as a control: its count of shadow refreshes has
  // to stay at 0 throughout.
  for (const bool transparent : {true, false}) {
    Desktop desktop(
        [&](app::App<Counter>& app) { app.window_options.transparent = transparent; },
        [](MemoryPlatform& platform) { platform.set_capabilities({.window_shadow = true}); });
    desktop.settle();
    platform::memory::MemoryWindow& window = *desktop.platform.last_window();
    // The opening frame already counts as a change, since the shadow of a translucent window
    // follows what has been drawn in it.
    EXPECT_EQ(window.shadow_refreshes(), transparent ? 1 : 0);

    // New frames alone change nothing.
    desktop.handle.update([](Counter& counter, el::Tx&) { ++counter.count; });
    desktop.settle();
    EXPECT_EQ(window.shadow_refreshes(), transparent ? 1 : 0);

    // A new scale does, once its frame is out.
    const std::size_t presents = desktop.graphics.presents.size();
    // The size is the same as before and the scale alone changes, from the window's own to 2, so a
    // refresh can come from nothing but the scale.
    desktop.platform.push(window.id(), platform::event::Resized{window.frame().size(), 2});
    desktop.settle();
    ASSERT_GT(desktop.graphics.presents.size(), presents);
    EXPECT_EQ(window.shadow_refreshes(), transparent ? 2 : 0);
  }
}

TEST(Host, PollsTheApplicationAtItsTimersWhenNoEventComes) {
  Desktop desktop;
  desktop.settle();
  const double start = desktop.platform.now();
  // Two timers are set in one update, and both have to fire: the later one must not replace the
  // earlier.
  desktop.handle.update([](Counter&, el::Tx& tx) {
    tx.wake_after(0.5);
    tx.wake_after(2);
  });
  desktop.run_for(5);
  std::vector<double> later;
  for (const double poll : desktop.polls) {
    // Leaves out the polls from the time of opening and gives the others in whole milliseconds
    // after `start`.
    if (poll > start) later.push_back(std::round((poll - start) * 1000));
  }
  // The update runs in the next frame, a refresh later, and its timers count from there.
  EXPECT_EQ(later, (std::vector<double>{17, 517, 2017}));
  EXPECT_EQ(desktop.graphics.presents.size(), 1);
}

TEST(Host, BuildsTheViewAgainWhenTheDesktopChangesWhichControlsTabReaches) {
  int views = 0;
  Desktop desktop([&](app::App<Counter>& app) {
    // Counts how often the view is built. That tells a real rebuild from a step of the loop that
    // used the view it already had.
    app.view = runtime::View([&views](const Counter& counter, runtime::Cx& cx) {
      ++views;
      return counter_view(counter, cx);
    });
  });
  desktop.settle();
  const int before = views;
  platform::Settings settings = desktop.platform.settings();
  // Flipped from whatever the platform starts with, so this is a change in either case.
  settings.full_keyboard_access = !settings.full_keyboard_access;
  desktop.platform.change_settings(settings);
  desktop.settle();
  EXPECT_GT(views, before);
  // The same preferences told again change nothing.
  const int after = views;
  desktop.platform.change_settings(settings);
  desktop.settle();
  // The platform announced the settings a second time, but they equal the ones in use, so the view
  // is not built for them.
  EXPECT_EQ(views, after);
}

struct Tally {
  int presses = 0;
};

TEST(Host, HandsAssistiveTechnologyTheElementsWhileItListensAndCarriesOutItsPresses) {
  BareDesktop desktop;
  app::App<Tally> tally("Tally", [](const Tally& tally, runtime::Cx&) {
    return el::column(el::row()
                          .key("add")
                          .role("button")
                          .label("Add one")
                          .help("Adds one to the tally")
                          .size(80, 24)
                          .focusable()
                          .on_press([](Tally& tally, el::Tx&) { ++tally.presses; }),
                      el::text(std::to_string(tally.presses)).key("count"),
                      el::text("hunter2").key("password").secret(),
                      el::row().key("plain").role("separator").size(80, 1))
        .w_full()
        .h_full();
  });
  tally.size = {300, 200};
  ASSERT_TRUE(desktop.loop.start(std::move(tally), {}));
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  EXPECT_EQ(window.access_trees(), 0) << "nobody listens";

  window.set_access_wanted(true);
  desktop.settle();
  ASSERT_EQ(window.access_trees(), 1);
  // Looks an element up by the end of its path, since the front part comes from the elements
  // around it. The pointer leads into the tree that the window holds now, so it is looked up again
  // after each step that may hand over a new one.
  const auto node = [&](std::string_view key) -> const platform::access::Node* {
    for (const platform::access::Node& each : window.access_tree().nodes) {
      if (each.path.ends_with(key)) return &each;
    }
    return nullptr;
  };
  const std::vector<platform::access::Node>& nodes = window.access_tree().nodes;
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes.front().parent, std::nullopt);
  const platform::access::Node* add = node("add");
  // Makes sure of all four elements first, so that the checks below can follow the pointers.
  ASSERT_TRUE(add && node("count") && node("password") && node("plain"));
  EXPECT_EQ(add->role, "button");
  EXPECT_EQ(add->name, "Add one");
  EXPECT_EQ(add->description, "Adds one to the tally");
  EXPECT_EQ(add->frame.size(), (Size{80, 24}));
  EXPECT_TRUE(add->pressable && add->focusable && !add->focused);
  EXPECT_EQ(node("count")->name, "0");
  // The element is still in the tree, so a reader knows that there is a field, but its text does
  // not go out with it.
  EXPECT_EQ(node("password")->name, "") << "a secret is never told";
  EXPECT_FALSE(node("plain")->pressable);
  ASSERT_TRUE(add->parent);
  // The parent is an index into the same list of nodes. The button sits in the column, and that
  // node has no parent itself, so it is the root.
  EXPECT_EQ(nodes[*add->parent].parent, std::nullopt);

  // An unchanged frame hands nothing over again.
  desktop.platform.push(window.id(), platform::event::Damaged{});
  desktop.settle();
  EXPECT_EQ(window.access_trees(), 1);

  // Copied out of the node, because the actions below bring a new tree and the node that `add`
  // points to may go with the old one.
  const std::string path = add->path;
  using platform::access::Action;
  desktop.platform.push(window.id(), platform::event::AccessAction{path, Action::Press});
  desktop.platform.push(window.id(), platform::event::AccessAction{path, Action::Focus});
  desktop.settle();
  EXPECT_EQ(node("count")->name, "1");
  // The press and the focus arrived in the same batch and both were carried out, one after the
  // other.
  EXPECT_TRUE(node("add")->focused);
  // What takes no press, or is gone, is left alone.
  desktop.platform.push(window.id(),
                        platform::event::AccessAction{node("plain")->path, Action::Press});
  desktop.platform.push(window.id(), platform::event::AccessAction{"/nothing", Action::Press});
  desktop.settle();
  EXPECT_EQ(node("count")->name, "1");

  window.set_access_wanted(false);
  desktop.settle();
  // Taken once nobody listens. The press that follows could change the count and so the tree, and
  // no tree may be handed over for it.
  const int handed = window.access_trees();
  desktop.platform.push(window.id(), platform::event::AccessAction{path, Action::Press});
  desktop.settle();
  EXPECT_EQ(window.access_trees(), handed) << "nobody listens any more";
}

struct Dropbox {
  /// The input time that each handler was told, in order.
  std::vector<std::optional<double>> times;
};

TEST(Host, CountsInputTimeFromWhatTheUserDidAndNotFromAPointerComingInADropOrAResize) {
  BareDesktop desktop;
  app::App<Dropbox> dropbox("Dropbox", [](const Dropbox&, runtime::Cx&) {
    return el::row()
        .key("box")
        .size(300, 200)
        .on_press([](Dropbox& box, el::Tx& tx) { box.times.push_back(tx.input.time); })
        .on_drop_files([](Dropbox& box, const std::vector<std::string>&, el::Tx& tx) {
          box.times.push_back(tx.input.time);
        });
  });
  dropbox.size = {300, 200};
  app::AppHandle<Dropbox> handle = dropbox.handle();
  ASSERT_TRUE(desktop.loop.start(std::move(dropbox), {}));
  desktop.settle();
  const platform::WindowId window = desktop.platform.last_window()->id();

  namespace event = platform::event;
  // Puts the press a second after the start, so that its time cannot be mistaken for the time of
  // opening.
  desktop.platform.advance(1);
  const double pressed = desktop.platform.now();
  desktop.platform.push(window, event::Button{.point = {50, 50}, .pressed = true});
  desktop.platform.push(window, event::Button{.point = {50, 50}, .pressed = false});
  desktop.settle();
  // Another second goes by before the events that must not count. If one of them did, the last
  // arrival would be a second later than `pressed`.
  desktop.platform.advance(1);
  desktop.platform.push(window, event::PointerMoved{.point = {60, 60}, .entered = true});
  // The size is the one the window already has. A resize is still an event from the desktop, but
  // not something the user did to the content.
  desktop.platform.push(window, event::Resized{.size = {300, 200}, .scale = 1});
  desktop.platform.push(window, event::Drag{.phase = event::Drag::Phase::Enter,
                                            .point = {50, 50},
                                            .items = {{.path = "/tmp/dropped.txt"}}});
  desktop.platform.push(window, event::Drag{.phase = event::Drag::Phase::Drop,
                                            .point = {50, 50},
                                            .items = {{.path = "/tmp/dropped.txt"}}});
  desktop.settle();
  // The drop was handled after the press, yet the time of the press is still the last one
  // recorded.
  EXPECT_EQ(input::time::last_arrival(), pressed);

  std::vector<std::optional<double>> times;
  handle.update_if([&](Dropbox& box, el::Tx&) {
    times = box.times;
    return false;
  });
  desktop.loop.turn();
  // The press handler was told the time at which the button went down, and the drop handler was
  // told none, rather than being given the old time of the press.
  EXPECT_EQ(times, (std::vector<std::optional<double>>{pressed, std::nullopt}));
}

TEST(Host, PresentsNothingForATickThatChangesNothing) {
  Desktop desktop;
  desktop.settle();
  const std::size_t presents = desktop.graphics.presents.size();
  // The application is polled at its timer, and asks for a frame that would show the same.
  desktop.handle.update([](Counter&, el::Tx& tx) { tx.wake_after(0.5); });
  desktop.run_for(1);
  // The state is assigned to itself and reported as changed. The loop therefore has to compare the
  // pictures, as it cannot rely on the answer of the update.
  desktop.handle.update_if([](Counter& counter, el::Tx&) {
    counter.count = counter.count;
    return true;
  });
  desktop.run_for(1);
  EXPECT_EQ(desktop.graphics.presents.size(), presents);
  desktop.handle.update([](Counter& counter, el::Tx&) { ++counter.count; });
  desktop.run_for(1);
  // A real change afterwards makes exactly one present, which shows that the steps without news
  // have not left the window stuck.
  EXPECT_EQ(desktop.graphics.presents.size(), presents + 1);
}

TEST(Host, DrawsNothingWhileMinimisedAndEndsTheLoopWhenClosed) {
  Desktop desktop;
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  window.minimize();
  desktop.handle.update([](Counter& counter, el::Tx&) { ++counter.count; });
  // Five seconds go by without even an attempt, so a minimised window is not tried again at
  // intervals as an occluded one is.
  desktop.run_for(5);
  EXPECT_EQ(desktop.graphics.attempts.size(), 1);
  // The update ran all the same: the state moves on while the drawing stands still.
  EXPECT_EQ(desktop.state().count, 1);

  // Back in sight, it shows what changed meanwhile at once.
  window.focus();
  desktop.settle();
  EXPECT_EQ(desktop.graphics.presents.size(), 2);

  desktop.platform.push(window.id(), platform::event::CloseRequested{});
  // Closing the last window ends the loop in the same turn. The window is gone after this, so
  // `window` above must not be used any more.
  EXPECT_FALSE(desktop.loop.turn());
  EXPECT_EQ(desktop.platform.last_window(), nullptr);
}

// What a callback asks of the window after a frame reaches it with the next frame's requests: a
// resting window steps once for them, and one out of sight too, where it draws nothing.
TEST(Host, CarriesOutWhatACallbackAsksOfTheWindowWhileItRestsOrIsOutOfSight) {
  Desktop desktop;
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  const std::size_t presents = desktop.graphics.presents.size();
  desktop.handle.update([](Counter&, el::Tx& tx) { tx.set_title("Renamed"); });
  desktop.settle();
  EXPECT_EQ(window.attributes().title, "Renamed");
  // The title has changed without a present, as the picture in the window is the same.
  EXPECT_EQ(desktop.graphics.presents.size(), presents);

  window.minimize();
  desktop.settle();
  desktop.handle.update([](Counter&, el::Tx& tx) { tx.quit(); });
  bool running = true;
  // Stops at the first turn that returns false. The limit of 100 keeps a quit that got lost from
  // hanging the test.
  for (int turn = 0; running && turn < 100; ++turn) running = desktop.loop.turn();
  EXPECT_FALSE(running);
  EXPECT_EQ(desktop.graphics.presents.size(), presents);
}

// A close hook's quit reaches the window in the requests of a step that closing takes for it;
// a hook that asks nothing leaves a window that hides on close hidden.
TEST(Host, QuitsWhenItsCloseHookAsksThoughTheWindowOnlyHidesOnClose) {
  for (const bool quits : {false, true}) {
    Desktop desktop([quits](app::App<Counter>& counter) {
      counter.hide_on_close = true;
      // The flag is copied into the hook. A reference would lead into the configuring function,
      // which is gone once the Desktop has been built, while the hook runs later.
      counter.on_close = [quits](Counter&, el::Tx& tx) {
        if (quits) tx.quit();
      };
    });
    desktop.settle();
    platform::memory::MemoryWindow& window = *desktop.platform.last_window();
    desktop.platform.push(window.id(), platform::event::CloseRequested{});
    bool running = true;
    for (int turn = 0; running && turn < 100; ++turn) running = desktop.loop.turn();
    // With a hook that quits, the loop ends within the 100 turns. Without a quit it is still
    // running after them, and the window is only hidden.
    EXPECT_EQ(running, !quits);
    if (!quits) {
      EXPECT_FALSE(window.shown());
    }
  }
}

struct Login {
  edit::TextEdit password = edit::TextEdit().secure();
};

TEST(Host, KeepsTheKeyboardFromOtherClientsOnlyWhileAFocusedPasswordFieldHasIt) {
  // A desktop that cannot protect the keyboard goes through the same steps. There the window must
  // not claim protection at any point, and the number of grabs stays at 0.
  for (const bool capable : {true, false}) {
    BareDesktop desktop;
    MemoryPlatform& platform = desktop.platform;
    platform.set_capabilities({.secure_input = capable});
    app::App<Login> login("Login", [](const Login& state, runtime::Cx&) {
      return el::text_input(state.password, {.size = 14})
          .on_edit([](Login& later) { return &later.password; })
          .key("password")
          .w_full()
          .h_full();
    });
    login.size = {200, 100};
    const app::AppHandle<Login> handle = login.handle();
    ASSERT_TRUE(desktop.loop.start(std::move(login), {}));
    const auto settle = [&] { desktop.settle(); };
    settle();
    platform::memory::MemoryWindow& window = *platform.last_window();
    // The field is on the screen but has no focus yet, so being shown is not enough to take the
    // keyboard.
    EXPECT_FALSE(window.secure_input());

    const auto click = [&](bool pressed) {
      platform.push(window.id(), platform::event::Button{{20, 20}, {}, pressed});
    };
    click(true);
    click(false);
    settle();
    EXPECT_EQ(window.secure_input(), capable);
    // Frames and keys while it has the focus keep the one grab.
    platform.push(window.id(),
                  platform::event::Key{.code = PhysicalKey::KeyA, .key = weft::Key::typed("a")});
    settle();
    // Grabs are counted one by one, so a grab repeated for each frame or key would give more than
    // 1 here even though the state looks the same.
    EXPECT_EQ(window.secure_input_grabs(), capable ? 1 : 0);

    platform.push(window.id(), platform::event::Focused{false});
    settle();
    // The field keeps its place as the focused element, but the window has lost the keyboard, so
    // the grab is given up for other applications.
    EXPECT_FALSE(window.secure_input());
    platform.push(window.id(), platform::event::Focused{true});
    settle();
    EXPECT_EQ(window.secure_input(), capable);

    handle.request(el::WindowRequest::Hide);
    settle();
    EXPECT_FALSE(window.shown());
    EXPECT_FALSE(window.secure_input());
    // The first grab came with the click and the second when the window got the focus back. Hiding
    // released the second and made no new one.
    EXPECT_EQ(window.secure_input_grabs(), capable ? 2 : 0);
  }
}

TEST(Host, PopsUpTheApplicationsMenusWithEditAndWindowAndRunsWhatIsPicked) {
  Desktop desktop([](app::App<Counter>& counter) {
    counter.menu_item(
        {.id = "count", .title = "Count", .shortcut = shortcuts::Shortcut::of("cmd+k")},
        [](Counter& later, el::Tx&) { ++later.count; });
  });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  // Asks for the menu from within an update, as an element would, and settles, so that the window
  // has the menu by the time it is returned. It is opened anew for each pick, because a pick
  // closes it.
  const auto open_menu = [&] {
    desktop.handle.update([](Counter&, el::Tx& tx) { tx.popup_app_menu(Vec2{10, 10}); });
    desktop.settle();
    return window.menu();
  };
  const std::optional<popup_menu::PopupMenu> menu = open_menu();
  ASSERT_TRUE(menu);
  std::vector<std::string> titles;
  for (const popup_menu::Entry& entry : menu->entries) {
    if (const auto* item = std::get_if<popup_menu::PopupItem>(&entry.value)) {
      // The shortcut is read without a check. That holds because the one item at the top level is
      // Count, which was given one; the rest at that level are submenus.
      titles.push_back(item->title + " " + item->shortcut->label());
    } else if (const auto* submenu = std::get_if<popup_menu::Submenu>(&entry.value)) {
      titles.push_back(submenu->title);
    }
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"Count Ctrl+K", "File", "Edit", "Window", "Help"}));
  EXPECT_EQ(menu->find("weft.app.quit")->title, "Quit Counter");
  EXPECT_EQ(menu->find("weft.app.quit")->shortcut->label(), "Ctrl+Q");
  EXPECT_EQ(menu->find("weft.app.about")->title, "About Counter");
  // Shortcuts written with \"cmd\" are labelled Ctrl here, for the standard items as well as for
  // the application's own.
  EXPECT_EQ(menu->find("weft.window.minimize")->shortcut->label(), "Ctrl+M");
  EXPECT_EQ(menu->find("weft.edit.redo")->shortcut->label(), "Ctrl+Shift+Z");

  // The menu reports its closing together with the id of the item that was picked, and the loop
  // runs the handler of that item.
  desktop.platform.push(window.id(), platform::event::MenuClosed{"count"});
  desktop.settle();
  EXPECT_EQ(desktop.state().count, 1);
  // Its shortcut runs it too.
  desktop.platform.push(window.id(),
                        platform::event::Key{.code = PhysicalKey::KeyK,
                                             .key = weft::Key::command('k'),
                                             .modifiers = {.cmd = true, .logo = true}});
  desktop.settle();
  // Two runs in all: one by the pick and one by the key.
  EXPECT_EQ(desktop.state().count, 2);

  ASSERT_TRUE(open_menu());
  desktop.platform.push(window.id(), platform::event::MenuClosed{"weft.app.about"});
  desktop.settle();
  EXPECT_EQ(window.abouts(), std::vector<std::string>{"Counter"});

  ASSERT_TRUE(open_menu());
  desktop.platform.push(window.id(), platform::event::MenuClosed{"weft.window.minimize"});
  desktop.settle();
  EXPECT_TRUE(window.minimized());
}

TEST(Host, SaysThatItemsForTheDockHaveNoMenuAndQuitsFromItsOwnMenu) {
  std::shared_ptr<app::Shared> shared;
  Desktop desktop(
      [&](app::App<Counter>& counter) {
        counter.menu_item(
            {.id = "new", .title = "New Window", .location = {native_menu::Location::Dock}},
            [](Counter&, el::Tx&) {});
        // Kept aside before the application is moved into the loop, so that the test can read the
        // errors from it afterwards.
        shared = counter.shared;
      },
      [](MemoryPlatform& platform) { platform.global_menu_bar = true; });
  desktop.settle();
  std::vector<std::string> errors;
  for (const auto& error : shared->menu.errors()) errors.push_back(error.message());
  EXPECT_EQ(errors, std::vector<std::string>{
                        "native menu: this desktop has no Dock menu for \"New Window\""});

  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  desktop.handle.update([](Counter&, el::Tx& tx) { tx.popup_app_menu(Vec2{10, 10}); });
  desktop.settle();
  ASSERT_TRUE(window.menu());
  EXPECT_FALSE(window.menu()->find("new")) << "a Dock item in the window's menu";
  desktop.platform.push(window.id(), platform::event::MenuClosed{"weft.app.quit"});
  // The turn is the condition, so the body stays empty. It ends with the first turn that returns
  // false, or after 100 of them.
  for (int turn = 0; turn < 100 && desktop.loop.turn(); ++turn) {
  }
  // Turned once more on purpose: a loop that has ended has to keep saying so.
  EXPECT_FALSE(desktop.loop.turn()) << "the loop goes on after Quit";
}

TEST(Host, AHiddenPointerShowsAsTheArrowWhileTheWindowIsNotFocused) {
  BareDesktop desktop;
  MemoryPlatform& platform = desktop.platform;
  app::App<Counter> hiding("Hiding", [](const Counter&, runtime::Cx&) {
    return el::row().key("all").cursor(Cursor::Hidden).on_press([](Counter&) {}).w_full().h_full();
  });
  hiding.size = {200, 100};
  ASSERT_TRUE(desktop.loop.start(std::move(hiding), {}));
  desktop.settle();
  platform::memory::MemoryWindow& window = *platform.last_window();
  // Pushes one event, lets the loop settle and gives the cursor that the window was left with.
  const auto shown_after = [&](platform::Event::What what) {
    platform.push(window.id(), std::move(what));
    desktop.settle();
    return window.cursor().kind;
  };
  // The window has the focus, but no pointer has come in yet, so the element's wish for a hidden
  // pointer does not apply.
  EXPECT_EQ(shown_after(platform::event::Focused{true}), Cursor::Default);
  EXPECT_EQ(shown_after(platform::event::PointerMoved{{50, 50}}), Cursor::Hidden);
  // The pointer has not moved and still lies over the element. The focus alone brings the arrow
  // back, so that the user does not lose the pointer while working in another window.
  EXPECT_EQ(shown_after(platform::event::Focused{false}), Cursor::Default);
  shown_after(platform::event::Focused{true});
  EXPECT_EQ(shown_after(platform::event::PointerMoved{{60, 50}}), Cursor::Hidden);
}

struct Note {
  edit::TextEdit text;
};

TEST(Host, AnEditItemPickedFromTheMenuEndsACompositionBeforeItsKey) {
  BareDesktop desktop;
  MemoryPlatform& platform = desktop.platform;
  app::App<Note> note("Note", [](const Note& state, runtime::Cx&) {
    return el::text_input(state.text, {.size = 14})
        .on_edit([](Note& later) { return &later.text; })
        .key("text")
        .w_full()
        .h_full();
  });
  note.size = {200, 100};
  const app::AppHandle<Note> handle = note.handle();
  ASSERT_TRUE(desktop.loop.start(std::move(note), {}));
  desktop.settle();
  platform::memory::MemoryWindow& window = *platform.last_window();
  platform.push(window.id(), platform::event::Button{{20, 20}, {}, true});
  platform.push(window.id(), platform::event::Button{{20, 20}, {}, false});
  // \"ab\" is settled text, while the \"c\" that follows is still being composed and may yet
  // change. The two make it visible below which part survives the pick.
  platform.push(window.id(), platform::event::Ime{weft::Ime::commit("ab")});
  platform.push(window.id(), platform::event::Ime{weft::Ime::preedit("c")});
  desktop.settle();
  // Copies the whole state out through an update that reports no change, so that reading neither
  // draws a frame nor disturbs the composition.
  const auto read = [&] {
    Note seen;
    handle.update_if([&seen](Note& state, el::Tx&) {
      seen = state;
      return false;
    });
    desktop.settle();
    return seen;
  };
  ASSERT_TRUE(read().text.preedit());
  // Counted from here, since taking the focus may already have restarted the input method.
  const int restarts = window.text_input_restarts();

  handle.update([](Note&, el::Tx& tx) { tx.popup_app_menu(Vec2{10, 10}); });
  desktop.settle();
  ASSERT_TRUE(window.menu());
  platform.push(window.id(), platform::event::MenuClosed{"weft.edit.select-all"});
  desktop.settle();
  const Note after = read();
  EXPECT_FALSE(after.text.preedit());
  // The unfinished \"c\" is dropped and not added to the text, and the selection then takes in all
  // that is left. Selecting while the composition was still open would leave the input method and
  // the field with different ideas of the text.
  EXPECT_EQ(after.text.text(), "ab");
  EXPECT_EQ(after.text.selected(), "ab");
  EXPECT_EQ(window.text_input_restarts(), restarts + 1) << "the input method still composes";
}

TEST(Host, RegistersGlobalShortcutsAtStartAndRunsThemWhenPressed) {
  using shortcuts::Shortcut;
  const struct {
    const char* chord;
    std::optional<std::string> error;
  } cases[] = {
      {"super+alt+k", std::nullopt},
      {"f5", std::nullopt},
      {"shift+a", "invalid accelerator: shift+a needs Ctrl, Super or Alt"},
      {"hyper+k", "invalid accelerator: hyper+k"},
      {"cmd+alt+k", "shortcut is already registered"},
  };
  Desktop desktop([&](app::App<Counter>& counter) {
    // Registered in the order of the table, which the last entry depends on: cmd+alt+k is the same
    // chord as super+alt+k here and is refused because the first entry already holds it.
    for (const auto& entry : cases) {
      counter.global_shortcut(entry.chord, [](Counter& later, el::Tx&) { ++later.count; });
    }
  });
  MemoryPlatform* platform = &desktop.platform;
  desktop.settle();
  std::vector<std::string> errors, expected;
  for (const auto& error : desktop.handle.shared().hot_keys.errors()) {
    errors.push_back(error.message());
  }
  for (const auto& entry : cases) {
    if (entry.error) expected.push_back(*entry.error);
  }
  // The errors come in the order of registration, so they are compared as a list. A refused
  // shortcut does not stop those after it from being tried.
  EXPECT_EQ(errors, expected);
  // The first two entries of the table; the three refused ones hold nothing on the desktop.
  EXPECT_EQ(platform->hot_keys_held().size(), 2u);

  EXPECT_TRUE(platform->press_hot_key(Shortcut::of("super+alt+k")));
  EXPECT_TRUE(platform->press_hot_key(Shortcut::of("f5")));
  desktop.settle();
  EXPECT_EQ(desktop.state().count, 2);

  // From another thread, as a script or a tool would fire it.
  std::expected<void, shortcuts::ShortcutError> fired;
  // Tells the main thread when to stop turning. The result itself is read only after the join, by
  // which time the other thread has finished writing it.
  std::atomic<bool> done = false;
  std::thread other([&] {
    fired = desktop.handle.shared().hot_keys.fire(Shortcut::of("f5"));
    done = true;
  });
  while (!done) desktop.loop.turn();
  // Joined only after the turning has ended. Waiting here first would stop the loop, and a call
  // that needs the loop to run the shortcut could then not finish.
  other.join();
  desktop.settle();
  EXPECT_TRUE(fired);
  EXPECT_EQ(desktop.state().count, 3);
  // A chord that was not registered is refused straight away, on this thread and without a turn of
  // the loop.
  EXPECT_EQ(desktop.handle.shared().hot_keys.fire(Shortcut::of("alt+j")).error().message(),
            "unknown shortcut registration");

  desktop.platform.push(desktop.platform.last_window()->id(), platform::event::CloseRequested{});
  desktop.loop.turn();
  // Closing the window gives the chords back to the desktop, and firing one afterwards reports
  // that the application is gone instead of running its handler.
  EXPECT_TRUE(platform->hot_keys_held().empty());
  EXPECT_EQ(desktop.handle.shared().hot_keys.fire(Shortcut::of("f5")).error().message(),
            "the shortcut's app is not running");
}

TEST(Host, RefusesGlobalShortcutsThatAnotherClientHoldsOrTheDesktopCannotGive) {
  for (const bool supported : {true, false}) {
    BareDesktop desktop;
    MemoryPlatform& platform = desktop.platform;
    platform.hot_keys_supported = supported;
    // The first of the two chords belongs to somebody else, so on a desktop with support one
    // registration fails and one succeeds.
    platform.other_clients_hot_keys = {shortcuts::Shortcut::of("super+alt+k")};
    app::App<Counter> counter("Counter", counter_view);
    counter.global_shortcut("super+alt+k", [](Counter&, el::Tx&) {});
    counter.global_shortcut("super+alt+j", [](Counter&, el::Tx&) {});
    const std::shared_ptr<app::Shared> shared = counter.shared;
    ASSERT_TRUE(desktop.loop.start(std::move(counter), {}));
    std::vector<std::string> errors;
    for (const auto& error : shared->hot_keys.errors()) errors.push_back(error.message());
    const std::string unsupported = "global shortcuts are unsupported in this desktop session";
    const std::vector<std::string> expected =
        supported ? std::vector<std::string>{"shortcut is already registered"}
                  : std::vector<std::string>{unsupported, unsupported};
    // The errors are there as soon as the loop has started, without a turn. On a desktop without
    // support there is one for each shortcut, so none is dropped silently.
    EXPECT_EQ(errors, expected);
    EXPECT_EQ(platform.hot_keys_held().size(), supported ? 1u : 0u);
  }
}

TEST(Host, AReopenOffersItselfToTheApplicationAndElseShowsTheHiddenWindow) {
  for (const bool hooked : {false, true}) {
    std::vector<bool> seen;
    Desktop desktop([&](app::App<Counter>& counter) {
      if (hooked) {
        counter.on_reopen = [&seen](Counter& later, bool any_visible, el::Tx&) {
          seen.push_back(any_visible);
          ++later.count;
          return true;
        };
      }
    });
    desktop.settle();
    platform::memory::MemoryWindow* window = desktop.platform.last_window();
    // Sent to window 0 rather than to the window's own id, as a reopen is meant for the
    // application and not for one window.
    desktop.platform.push(0, platform::event::Reopen{});
    desktop.settle();
    desktop.handle.request(el::WindowRequest::Hide);
    desktop.settle();
    ASSERT_FALSE(window->shown());
    // The application has no handler for links. The event is pushed to show that it neither brings
    // the window back nor gets in the way of the reopen after it.
    desktop.platform.push(0, platform::event::OpenUrl{"weft-test://ignored"});
    desktop.platform.push(0, platform::event::Reopen{});
    desktop.settle();
    // A hook that returns true has dealt with the reopen, so the window stays hidden. Without a
    // hook the loop shows it again.
    EXPECT_EQ(window->shown(), !hooked);
    const std::vector<bool> expected =
        hooked ? std::vector<bool>{true, false} : std::vector<bool>{};
    // The hook is told whether any window is visible: yes the first time, and no after the hiding.
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(desktop.state().count, hooked ? 2 : 0);
  }
}

TEST(Host, AReopenIsOfferedToEveryWindowEvenOnceOneHasHandledIt) {
  int main_seen = 0, other_seen = 0;
  Desktop desktop([&](app::App<Counter>& counter) {
    // Raises the count and always returns true, so this window says that it has handled the
    // reopen. The other window must be asked even so.
    counter.on_reopen = [&main_seen](Counter&, bool, el::Tx&) { return ++main_seen > 0; };
    app::App<Counter> other("Other", counter_view);
    // Gives the second window a key of its own beside the main one.
    other.key = "other";
    other.on_reopen = [&other_seen](Counter&, bool, el::Tx&) { return ++other_seen > 0; };
    counter.windows.push_back(std::move(other));
  });
  desktop.settle();
  desktop.platform.push(0, platform::event::Reopen{});
  desktop.settle();
  EXPECT_EQ(main_seen, 1);
  EXPECT_EQ(other_seen, 1);
}

struct Shelf {
  std::vector<std::string> ends;
};

TEST(Host, HandsADragOutToTheDesktopAfterThePressThatArmedItAndReportsHowItEnded) {
  BareDesktop desktop;
  MemoryPlatform& platform = desktop.platform;
  app::App<Shelf> shelf("Shelf", [](const Shelf&, runtime::Cx&) {
    return el::row()
        .key("file")
        .size(100, 100)
        .drag_out([](Shelf&) -> std::optional<drag_out::DragItem> {
          return drag_out::DragItem{.files = {"/tmp/a.txt"}, .text = "a"};
        })
        .on_drag_end([](Shelf& later, drag_out::DragOutcome outcome, el::Tx&) {
          later.ends.emplace_back(to_string(outcome));
        });
  });
  shelf.size = {200, 200};
  const app::AppHandle<Shelf> handle = shelf.handle();
  ASSERT_TRUE(desktop.loop.start(std::move(shelf), {}));
  const auto settle = [&] { desktop.settle(); };
  settle();
  platform::memory::MemoryWindow& window = *platform.last_window();
  // Two drags in a row with different endings. The second also shows that the first one left
  // nothing behind that would keep a new drag from starting.
  for (const auto& [outcome, expected] :
       {std::pair{drag_out::DragOutcome::Copied, "Copied"},
        std::pair{drag_out::DragOutcome::Cancelled, "Cancelled"}}) {
    platform.push(window.id(), platform::event::Button{{20, 20}, {}, true});
    // The press at (20, 20) only arms the drag. The move to (60, 60) stays within the element and
    // is far enough to start it.
    platform.push(window.id(), platform::event::PointerMoved{{60, 60}});
    settle();
    ASSERT_FALSE(window.drags().empty());
    EXPECT_EQ(window.drags().back().files, std::vector<std::string>{"/tmp/a.txt"});
    // Ends the drag from the desktop's side. No release of the button is pushed, so the end has to
    // be enough to clear the press.
    platform.push(window.id(), platform::event::DragEnded{outcome});
    settle();
    std::vector<std::string> ends;
    handle.update_if([&](Shelf& state, el::Tx&) {
      ends = state.ends;
      return false;
    });
    settle();
    ASSERT_FALSE(ends.empty());
    // Only the newest ending is compared, as the list keeps those of earlier rounds.
    EXPECT_EQ(ends.back(), expected);
  }
  // One drag for each round; neither press started a second one.
  EXPECT_EQ(window.drags().size(), 2u);
}

TEST(Host, PlacesADragImageAsTheItemAsksAndKeepsThePointerOverTheSameSpot) {
  using Placement = drag_out::DragImage::Placement;
  const std::vector<std::uint8_t> picture{1, 2, 3};
  const drag_out::DragImage images[] = {
      {.png = picture, .size = Size{30, 20}, .placement = Placement::AtPoint, .point = {10, 5}},
      {.png = picture, .placement = Placement::AtElement},
      {.png = picture, .size = Size{30, 20}, .placement = Placement::UnderPointer},
      {.png = {}, .size = Size{30, 20}},
  };
  BareDesktop desktop;
  MemoryPlatform& platform = desktop.platform;
  // Shared between the test and the handler inside the view, so that raising it in the loop below
  // makes the next drag use the next picture without building a new application.
  auto shown = std::make_shared<size_t>(0);
  app::App<Shelf> shelf("Shelf", [&images, shown](const Shelf&, runtime::Cx&) {
    return el::row().child(el::row().key("file").size(100, 80).drag_out(
        [&images, shown](Shelf&) -> std::optional<drag_out::DragItem> {
          return drag_out::DragItem{.text = "a", .image = images[*shown]};
        }));
  });
  shelf.size = {200, 200};
  ASSERT_TRUE(desktop.loop.start(std::move(shelf), {}));
  desktop.settle();
  platform::memory::MemoryWindow& window = *platform.last_window();
  // Each round is a whole drag from press to release, and the release at the end leaves the button
  // up for the next one. The recorded drags are therefore in the order of the table.
  for (; *shown < std::size(images); ++*shown) {
    platform.push(window.id(), platform::event::Button{{20, 20}, {}, true});
    platform.push(window.id(), platform::event::PointerMoved{{60, 50}});
    desktop.settle();
    platform.push(window.id(), platform::event::DragEnded{drag_out::DragOutcome::Cancelled});
    platform.push(window.id(), platform::event::Button{{60, 50}, {}, false});
    desktop.settle();
  }
  const auto& drags = window.drag_images();
  ASSERT_EQ(drags.size(), std::size(images));
  // With the picture laid over the element, its hot spot is the place of the pointer within the
  // element. The other cases are measured against this one.
  const Point pointer = drags[1].hot_spot;
  EXPECT_NE(pointer, Point{});
  EXPECT_EQ(drags[0].image, picture);
  EXPECT_EQ(drags[0].size, (Size{30, 20}));
  // The picture's corner lies at (10, 5) in the element, so the pointer is 10 less to the right
  // and 5 less down within the picture than within the element.
  EXPECT_EQ(drags[0].hot_spot, (pointer - Point{10, 5}));
  // At the element, as large as the element unless it says otherwise.
  EXPECT_EQ(drags[1].size, (Size{100, 80}));
  EXPECT_EQ(drags[2].size, (Size{30, 20}));
  // Half of 30 by 20: the pointer holds the picture in its middle, wherever the element was
  // pressed.
  EXPECT_EQ(drags[2].hot_spot, (Point{15, 10}));
  // Empty bytes are no picture, and the memory canvas has no snapshot to give instead.
  EXPECT_FALSE(drags[3].image);
  // The size of 30 by 20 belonged to the picture that is missing, so it is not used and the drag
  // falls back to the size and hot spot of the element.
  EXPECT_EQ(drags[3].size, (Size{100, 80}));
  EXPECT_EQ(drags[3].hot_spot, pointer);
}

TEST(Host, TakesItsWindowOutOfTheTaskBarWhenAskedToHideItsIcon) {
  Desktop desktop;
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  EXPECT_TRUE(window.attributes().in_task_bar);
  // Changed through the handle while the window is open, and then back again, so it must not be a
  // choice that is made only at opening.
  desktop.handle.set_dock_icon(false);
  desktop.settle();
  EXPECT_FALSE(window.attributes().in_task_bar);
  desktop.handle.set_dock_icon(true);
  desktop.settle();
  EXPECT_TRUE(window.attributes().in_task_bar);
}

TEST(Host, StacksTheWindowByItsLevelAboveAmongOrBelowTheOthers) {
  using enum platform::Stacking;
  const std::pair<std::optional<std::int32_t>, platform::Stacking> levels[] = {
      {std::nullopt, Normal}, {0, Normal}, {3, Above}, {-1, Below}, {-2'000'000, Below}};
  for (const auto& [level, stacking] : levels) {
    Desktop desktop([&](app::App<Counter>& app) { app.window_options.level = level; });
    desktop.settle();
    // The 99 appears only in the message of a failed check, where it stands for a window without a
    // level.
    EXPECT_EQ(desktop.platform.last_window()->attributes().stacking, stacking)
        << level.value_or(99);
  }

  Desktop desktop([](app::App<Counter>& app) { app.window_options.level = -1; });
  desktop.settle();
  platform::memory::MemoryWindow& window = *desktop.platform.last_window();
  desktop.handle.set_always_on_top(true);
  desktop.settle();
  EXPECT_EQ(window.attributes().stacking, Above);
  desktop.handle.set_always_on_top(false);
  desktop.settle();
  // Taking the window off the top gives Normal and not Below: the level of -1 from the options
  // does not come back after the switch has been used.
  EXPECT_EQ(window.attributes().stacking, Normal);
}

TEST(Host, AsksForRoundedCornersOnlyForATransparentBorderlessWindowOnADesktopThatRoundsThem) {
  struct Case {
    bool transparent = true;
    bool borderless = true;
    bool capable = true;
  };
  // The first case has all three conditions, and each of the others lacks exactly one. A radius in
  // any of those would show that its condition is not looked at.
  for (const auto [transparent, borderless, capable] :
       {Case{}, Case{.transparent = false}, Case{.borderless = false}, Case{.capable = false}}) {
    Desktop desktop(
        [&](app::App<Counter>& app) {
          app.window_options.transparent = transparent;
          app.window_options.borderless = borderless;
          app.window_options.corner_radius = 10;
        },
        [&](MemoryPlatform& platform) { platform.set_capabilities({.shaped_corners = capable}); });
    desktop.settle();
    // The radius of 10 is asked for in all four cases, but the window gets it in the first one
    // only and is opened without a radius in the rest.
    const std::optional<float> wanted =
        transparent && borderless && capable ? std::optional(10.0F) : std::nullopt;
    EXPECT_EQ(desktop.platform.last_window()->attributes().corner_radius, wanted)
        << transparent << borderless << capable;
  }
}

TEST(Host, MinimizesOnCtrlMWhenNothingTakesItButNotABorderlessWindowOrAPanel) {
  struct Case {
    bool borderless = false;
    bool panel = false;
  };
  // A plain window, one without a border and a panel. The key is the same each time, so the
  // options alone make the difference.
  for (const auto [borderless, panel] : {Case{}, Case{.borderless = true}, Case{.panel = true}}) {
    Desktop desktop([&](app::App<Counter>& app) {
      app.window_options.borderless = borderless;
      app.window_options.panel = panel;
    });
    desktop.settle();
    platform::memory::MemoryWindow& window = *desktop.platform.last_window();
    const platform::event::Key ctrl_m{.code = PhysicalKey::KeyM,
                                      .key = weft::Key::command('m'),
                                      .base_char = U'm',
                                      .modifiers = {.cmd = true, .logo = true}};
    desktop.platform.push(window.id(), ctrl_m);
    desktop.settle();
    // The counter view takes no keys, so Ctrl+M gets as far as the window in all three cases, and
    // only the plain one is minimised by it.
    EXPECT_EQ(window.minimized(), !borderless && !panel)
        << "borderless " << borderless << ", panel " << panel;
  }
}

}  // namespace
}  // namespace weft::window

namespace weft::window {
namespace {

// The view draws `shown` and leaves `heard` out, so the sound has to be kept going by the loop
// without an element that asks for it.
struct Clips {
  std::optional<video::Video> shown;
  std::optional<video::Video> heard;
};

/// A window that plays a two-second clip, and a sound of the same length that it does not show,
/// from media that decode nothing.
TEST(Host, PlaysVideoAndSoundInRealTimeOnThePlatformsClock) {
  // Shared with both clips, so that the test can look afterwards at the players they made and at
  // what was decoded.
  auto media = std::make_shared<video::test::FakeMedia>();
  BareDesktop desktop;
  app::App<Clips> clips(
      "Clips",
      [&] {
        Clips made{video::Video::with(media, video::Path{"clip.mp4"}),
                   video::Video::with(media, video::Path{"sound.wav"}, {}, true)};
        made.shown->set_playing(true);
        made.heard->set_playing(true);
        return made;
      },
      [](const Clips& clips, runtime::Cx&) {
        return el::column(el::video(*clips.shown).size(64, 36)).w_full().h_full();
      });
  clips.size = {320, 240};
  auto handle = clips.handle();
  ASSERT_TRUE(desktop.loop.start(std::move(clips), {}));
  const double start = desktop.platform.now();
  // The sound opens on a worker of its own, which the clock in memory does not wait for.
  Clips seen;
  // A limit in real time, because the worker thread runs in real time. The clock in memory can
  // jump ahead or stand still meanwhile, so it could not tell that the worker is stuck.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  do {
    desktop.settle();
    // Copies both clips out without reporting a change. The turn after it runs the update, so
    // `seen` is filled before the condition of the loop reads it.
    handle.update_if([&](Clips& state, el::Tx&) {
      seen = state;
      return false;
    });
    desktop.loop.turn();
  } while (seen.heard->snapshot().state != video::State::Ended &&
           std::chrono::steady_clock::now() < until);
  // Read before the checks, as the time at which the loop had nothing more to wait for.
  const double rested = desktop.platform.now();
  EXPECT_EQ(seen.shown->snapshot().state, video::State::Ended);
  EXPECT_EQ(seen.heard->snapshot().state, video::State::Ended);
  // The window drew at every refresh while the clip played, and stopped at its end; the sound
  // started playing once its worker had opened it, on the platform's clock, and the loop came to
  // rest once both had ended.
  ASSERT_EQ(media->players.size(), 2);
  const double heard_from = media->players[1]->anchor_now;
  EXPECT_GE(heard_from, start);
  // Two seconds at about 60 frames each give some 120 presents; the bound of 100 leaves room for a
  // slow start.
  EXPECT_GT(desktop.graphics.presents.size(), 100);
  EXPECT_NEAR(desktop.graphics.presents.back() - start, 2, 0.05);
  // Whichever of the two began later decides when the loop can rest. If the sound began 0.3
  // seconds after `start`, the end comes at about 2.3 seconds.
  EXPECT_NEAR(rested, std::max(start, heard_from) + 2, 0.06);
  EXPECT_TRUE(media->decode_times().empty()) << "no frame was decoded on the main thread";
}

}  // namespace
}  // namespace weft::window
