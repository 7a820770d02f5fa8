/*
 * Checks how a span of time is cut into frame steps and when a window at rest is woken. The test
 * application notes the clock of each poll, so the length of that list tells how many steps ran. A
 * test sets the wake or change it wants on the state first, and the next poll hands it over.
 */
#include <gmock/gmock.h>

#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/introspect.h"

namespace weft::runtime::test {
namespace {

using el::Tx;
using testing::DoubleNear;
using testing::ElementsAre;
using testing::Pointwise;

struct Polled {
  // Clock of each poll less `kFrame`, where the clock stands after the first frame.
  std::vector<double> polls;
  /// How many polls had run when each key arrived.
  std::vector<std::size_t> keys;
  std::optional<double> wake_after;
  bool changes = false;
};

/// Notes each poll's clock and the polls before each key.
Application polled() {
  Application application = Application::of(Polled{}, [](const Polled&) { return el::row(); });
  application.poll = [](Polled& app, Tx& tx, double clock) {
    app.polls.push_back(clock - kFrame);
    // Emptied as it is read, so one setting asks for one wake.
    if (app.wake_after) tx.wake_after(*std::exchange(app.wake_after, std::nullopt));
    return std::exchange(app.changes, false);
  };
  application.on_key = [](Polled& app) {
    app.keys.push_back(app.polls.size());
    return true;
  };
  return application;
}

/// Notes the polls after its first frame.
struct PolledWindow : Harness<Polled> {
  explicit PolledWindow(Settings settings = {})
      : Harness(polled(), {.viewport = {400, 300}}, std::move(settings)) {
    state.polls.clear();
  }
};

TEST(FrameSplit, CutsTheVirtualClockAtWakesAndKeepsInputForTheLastStep) {
  struct Case {
    std::vector<double> wakes;
    double idle;
    double frame;
    std::vector<double> steps;
  };
  // A wake's step comes no sooner than 1/60 second after the step before. In the first row the
  // wake at 0.02 gets its own step, the one at 0.025 waits until 0.02 + 0.016667, and the last
  // step ends at 0.01 + 0.09 = 0.1. In the third the wake at 0.03 lies past the end.
  for (const Case& each : std::vector<Case>{
           {{0.02, 0.025}, 0.01, 0.09, {0.02, 0.036667, 0.1}},
           {{0.005}, 0, 0.05, {0.016667, 0.05}},
           {{0.03}, 0, 0.02, {0.02}},
           {{}, 0.2, 0.01, {0.21}},
       }) {
    PolledWindow window;
    for (double wake : each.wakes)
      weft::runtime::test::plant<weft::runtime::Timeline>(window.runtime).wake_at(kFrame + wake);
    window.runtime.handle(weft::runtime::host_event::KeyPressed{{Key::Enter}});
    window.runtime.frame_split(each.idle, each.frame);
    EXPECT_THAT(window.state.polls, Pointwise(DoubleNear(1e-9), each.steps));
    // The key is handed in before the split, yet arrives after the last step's poll.
    EXPECT_THAT(window.state.keys, ElementsAre(each.steps.size()));
  }
}

TEST(FrameSplit, ATimersStepIsNeverEarlyByRounding) {
  PolledWindow window;
  // The span, 0.113 * round + 0.1, ends past the wake at 0.1 * round, so two polls are due, at the
  // wake and at the end. A step that rounding left just short of the wake would add a third.
  for (int round = 1; round < 200; ++round) {
    window.state.polls.clear();
    weft::runtime::test::plant<weft::runtime::Timeline>(window.runtime)
        .wake_at(weft::runtime::part<weft::runtime::Timeline>(window.runtime).clock() +
                 0.1 * round);
    window.runtime.frame_split(0.013 * round, 0.1 * round + 0.1);
    ASSERT_EQ(window.state.polls.size(), 2u) << round;
  }
}

TEST(FrameSplit, NeverCutsTheRealClock) {
  PolledWindow window({.real_clock = [] { return 5.0; }});
  weft::runtime::test::plant<weft::runtime::Timeline>(window.runtime).wake_at(0.05);
  window.runtime.frame_split(0, 0.2);
  // The whole span is one step at 5.0, which also uses up the wake at 0.05.
  EXPECT_EQ(window.state.polls.size(), 1u);
  EXPECT_EQ(weft::runtime::part<weft::runtime::Timeline>(window.runtime).clock(), 5.0);
  EXPECT_FALSE(weft::runtime::part<weft::runtime::Timeline>(window.runtime).next_wake());
}

TEST(Timeline, KeepsWakesSortedAndDistinctAndPacesTheHostsTimer) {
  Timeline timeline;
  std::vector<double> delays{1, 1, 0.5};
  timeline.wake_after(delays, 10);
  timeline.wake_at(11);
  EXPECT_THAT(timeline.wakes(), ElementsAre(10.5, 11));
  EXPECT_EQ(timeline.timer_deadline(), 10.5);

  timeline.advance_to(10.495);
  // The wake at 10.5 is 0.005 away, nearer than the shortest gap, so the gap sets the deadline.
  EXPECT_EQ(timeline.timer_deadline(), 10.495 + Timeline::kShortestTimerGap);
  timeline.advance_to(10.6);
  timeline.drop_due_wakes();
  EXPECT_THAT(timeline.wakes(), ElementsAre(11));
}

TEST(Resting, AQuietWindowSleepsAndAPollThatWantsSomethingWakesIt) {
  PolledWindow window;
  EXPECT_EQ(window.settle(), 0);
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Sleep);
  EXPECT_FALSE(weft::runtime::part<weft::runtime::Timeline>(window.runtime).timer_deadline());

  window.state.wake_after = 0;
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Polled);
  window.state.changes = true;
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Polled);
  EXPECT_EQ(window.runtime.resting_wake(), RestingWake::Draw);
}

TEST(Resting, ALatchedFrameDoesNotPollTwiceUnlessItIsCancelled) {
  for (bool cancelled : {false, true}) {
    double now = 2;
    PolledWindow window({.real_clock = [&] { return now; }});
    window.state.changes = true;
    window.state.wake_after = 1;
    ASSERT_EQ(window.runtime.resting_wake(), RestingWake::Polled);
    window.runtime.resting_wake_frame(true);

    now = 2.5;
    if (cancelled) window.runtime.cancel_timer_frame();
    window.frame();
    EXPECT_EQ(window.state.polls.size(), cancelled ? 2u : 1u);
    // The poll at 2 asked for a wake in 1. Kept for the frame, the delay counts from the frame's
    // clock, 2.5 + 1; cancelled, it counts from the poll's, 2 + 1, and the frame's own poll finds
    // nothing left to ask.
    EXPECT_THAT(weft::runtime::part<weft::runtime::Timeline>(window.runtime).wakes(),
                ElementsAre(cancelled ? 3 : 3.5));
  }
}

TEST(Resting, AHiddenWindowIsPolledAndKeepsItsTimers) {
  PolledWindow window;
  window.runtime.resting_wake_frame(true);
  // The latched frame makes this call skip its poll; the next call polls.
  EXPECT_FALSE(window.runtime.poll_hidden());
  EXPECT_TRUE(window.state.polls.empty());

  window.state.changes = true;
  window.state.wake_after = 1;
  EXPECT_TRUE(window.runtime.poll_hidden());
  EXPECT_THAT(weft::runtime::part<weft::runtime::Timeline>(window.runtime).wakes(),
              ElementsAre(kFrame + 1));
}

}  // namespace
}  // namespace weft::runtime::test
