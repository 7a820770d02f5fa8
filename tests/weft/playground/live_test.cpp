/*
 * Runs a small counter application in a test window and checks how the playground stages it:
 * separate state, replay, requests, key handling, wakes, edge cursors and side views. `declared`
 * builds the description, `Attached` turns it into a running window with or without an open story,
 * and the tests then send requests or input and step frames before they look. The globals are
 * shared by the tests, so the one that reads `g_ran` clears it first. The last test drives the
 * action queue by itself, without a window.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "weft/app/app.h"
#include "weft/playground/attach.h"
#include "weft/playground/host.h"
#include "weft/playground/playground.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/state/pointer_state.h"

namespace weft::playground {
namespace {

using runtime::test::Window;

// The id tells one made state from another, so a test can see whether the stage holds a fresh
// copy; the value is what scenes, triggers and handlers change.
struct Counter {
  int id = 0;
  int value = 0;
};

/// What the scenes' triggers saw, by the id of the state they ran on.
std::vector<int> g_ran;
// Counts states across the whole run and is not reset, so the tests compare ids with each other
// and expect no fixed number.
int g_made = 0;

// The press handler takes its state as a parameter instead of capturing `counter`. That is how one
// view can serve both the application's state and the staged copy.
el::El counter_view(const Counter& counter) {
  return el::column(
             el::text(std::to_string(counter.value)).key("value"),
             el::row().key("bump").size(60, 30).on_press([](Counter& later) { ++later.value; }))
      .w_full()
      .h_full();
}

// The key carries what the view was given, so a test reads it back by looking a key up: value 10
// with focus gives "side-value-10-focused".
std::optional<el::El> side_of_staged(AnyState staged, AnyState, bool focused, runtime::Cx&) {
  const int value = staged.as<Counter>()->value;
  return el::text("side").key(fmt::format("side-value-{}{}", value, focused ? "-focused" : ""));
}

// Dereferences both states, so it has to be registered with `WithApplication`, as `declared` does.
std::optional<el::El> side_of_application(AnyState staged, AnyState application, bool,
                                          runtime::Cx&) {
  return el::text("side").key(
      fmt::format("side-{}-of-{}", staged.as<Counter>()->id, application.as<Counter>()->id));
}

// No scene, variant or trigger sets 77, so finding it shows that the key came through here. Other
// keys return false and leave the state alone.
bool side_key(AnyState staged, const KeyEvent& event, el::Tx&) {
  if (event.key != Key::typed("x")) return false;
  staged.as<Counter>()->value = 77;
  return true;
}

// Registration order matters to the tests, which address things by index: "plain" is scene 0 and
// "timed" scene 1, "Zero" is variant 0 and "Ten" variant 1. Of the two sides of "timed", the first
// is the one expected on screen. The playground is moved into the app, so it must be complete by
// then.
app::Description declared() {
  app::App<Counter> app("Counters", [] { return Counter{.id = ++g_made}; }, counter_view);
  app.scene("plain", [](Counter&) {});
  app.scene("timed", [](Counter& counter) { counter.value = 10; });
  Playground<Counter> playground;
  playground
      .trigger("timed", U'r', "Start", [](Counter& counter, Play&) { g_ran.push_back(counter.id); })
      .trigger("timed", U't', "Tick", [](Counter& counter, Play&) { counter.value += 1; })
      .trigger("timed", U'l', "Later",
               [](Counter&, Play& play) {
                 // Queues the change for half a second later instead of making it now, which gives
                 // the wake test an action that stays pending over several frames.
                 play.after(0.5, act<Counter>([](Counter& counter, Play&) { counter.value = 99; }));
               })
      .variant("plain", "Zero", [](Counter& counter) { counter.value = 0; })
      .variant("plain", "Ten", [](Counter& counter) { counter.value = 10; })
      .side("plain", {.form = Side::Form::WithApplication, .view = side_of_application})
      .side("timed", {.view = side_of_staged})
      .side("timed", {.form = Side::Form::TakesKeys,
                      .view = [](AnyState, AnyState, bool, runtime::Cx&) -> std::optional<el::El> {
                        // Exists so that a test can check its absence: this second side
                        // contributes its key handler, not its view.
                        return el::text("never shown").key("second-side");
                      },
                      .on_key = side_key})
      .toggle(shortcuts::Shortcut::of("super+shift+p"));
  std::move(playground).declare(app);
  return app;
}

// Without a story the stage starts closed; with one, that scene is staged by the time the
// constructor returns.
struct Attached {
  /// `live_window`: attached as a real window's start attaches it.
  explicit Attached(std::optional<std::string> story, bool live_window = false)
      : description(declared()) {
    auto made = app::make_runtime(description, {.env = {.viewport = {900, 500}}});
    window = std::make_unique<Window>(std::move(*made));
    EXPECT_TRUE(attach(description, window->runtime,
                       {.story = std::move(story), .live_window = live_window, .app_id = "test"})
                    .has_value());
    // The tests look up boxes and staged state right after construction, so the frames that build
    // them are run here.
    window->frame();
    window->frame();
  }

  // The reference points into the host, and the shared pointer made here is gone on return, so it
  // must not be used after the window is destroyed.
  Live& live() { return std::static_pointer_cast<Host>(window->runtime.hosted().stage)->live(); }
  // Needs a staged story. Look it up again after a replay, a reopening or a change of scene, since
  // those put another state on the stage.
  Counter& staged() { return *live().staged->made.state.as<Counter>(); }
  Counter& application() { return window->runtime.state<Counter>(); }

  // Declared before the window so that it is built first, as the constructor needs it, and
  // destroyed last.
  app::Description description;
  std::unique_ptr<Window> window;
};

TEST(Live, HandlersOnTheStageChangeTheStagedCopy) {
  Attached attached(std::string("plain"));
  ASSERT_TRUE(attached.live().open);
  attached.window->press("bump");
  EXPECT_EQ(attached.staged().value, 1);
  // The press took the staged value from 0 to 1; the application's own value must not follow.
  EXPECT_EQ(attached.application().value, 0);
  EXPECT_NE(attached.staged().id, attached.application().id);
}

TEST(Live, ReplayMakesANewStateBeforeItsTriggerRuns) {
  g_ran.clear();
  Attached attached(std::string("timed"));
  const int first = attached.staged().id;
  // Opening the story has already run the `r` trigger once, on the state just made.
  EXPECT_EQ(g_ran, std::vector<int>{first});
  const std::uint32_t generation = attached.live().generation;

  attached.window->key(Key::typed("r"));
  attached.window->frame();
  EXPECT_EQ(attached.live().generation, generation + 1);
  const int second = attached.staged().id;
  EXPECT_NE(second, first);
  // The second entry settles the order: had the trigger run before the new state was made, it
  // would repeat `first`.
  EXPECT_EQ(g_ran, (std::vector<int>{first, second}));
  // The stage's key contains the generation, so a replay from generation 1 would show up as
  // "playground-stage-2".
  EXPECT_TRUE(attached.window->has("playground-stage-" + std::to_string(generation + 1)));
}

TEST(Live, CloseThenOpenInOneApplyReopensFreshOnTheFirstVariant) {
  Attached attached(std::string("plain"));
  Live& live = attached.live();
  live.request({.kind = Request::Kind::Variant, .index = 1});
  // A direct request is followed by a posted Invalidate and a frame before its result is read; the
  // other tests that call `request` do the same.
  attached.window->runtime.post(runtime::host_command::Invalidate{});
  attached.window->frame();
  EXPECT_EQ(attached.staged().value, 10);
  const int before = attached.staged().id;
  // Both requests go in before the next frame, so they are applied together and must not cancel
  // out.
  live.request({.kind = Request::Kind::Close});
  live.request({.kind = Request::Kind::Open});
  attached.window->runtime.post(runtime::host_command::Invalidate{});
  attached.window->frame();
  EXPECT_TRUE(live.open);
  EXPECT_EQ(live.chosen[live.current], 0);
  EXPECT_NE(attached.staged().id, before);
  // Variant 0 sets the value to 0. A 10 here would mean that the earlier choice of "Ten" had
  // outlived the close.
  EXPECT_EQ(attached.staged().value, 0);
}

TEST(Live, LeavingTheStageDropsHoverPressAndDrag) {
  Attached attached(std::string("plain"));
  Window& window = *attached.window;
  const Point bump = window.box("bump").center();
  window.move_to(bump);
  window.runtime.handle(weft::runtime::host_event::PrimaryPressed{bump});
  window.frame();
  // A reference to the runtime's own part, so the checks after the change of scene read the
  // current pointer state, not a copy.
  const auto& pointer = window.part<runtime::PointerState>();
  EXPECT_TRUE(pointer.press_key);
  EXPECT_TRUE(pointer.hovered);

  // Index 1 is "timed", whose view has a "bump" row too, so a press left over from the old scene
  // would have something to land on.
  attached.live().request({.kind = Request::Kind::Select, .index = 1});
  window.runtime.post(runtime::host_command::Invalidate{});
  window.frame();
  EXPECT_FALSE(pointer.press_key);
  EXPECT_FALSE(pointer.hovered);
  window.runtime.handle(
      weft::runtime::host_event::ButtonReleased{{weft::el::Button::Primary}, bump});
  window.frame();
  // "timed" starts at 10. Had the press survived the change of scene, the release could have
  // counted as a click on the new row and made it 11.
  EXPECT_EQ(attached.staged().value, 10);
}

TEST(Live, SyntheticAndRepeatedKeysNeverToggleOrFire) {
  Attached attached(std::string("timed"));
  Window& window = *attached.window;
  const KeyEvent chord{Key::command(U'p'), {.shift = true, .cmd = true, .logo = true}};
  const KeyEvent tick{Key::typed("t")};
  // The keys go straight into the keyboard's queue because the test has to set the repeat and
  // staged flags itself.
  auto& keyboard = weft::runtime::test::plant<weft::runtime::Keyboard>(window.runtime);

  keyboard.queue_key(chord, /*repeat=*/true);
  keyboard.queue_key(chord, false, /*staged=*/true);
  keyboard.queue_key(tick, /*repeat=*/true);
  keyboard.queue_key(tick, false, /*staged=*/true);
  window.frame();
  window.frame();
  EXPECT_TRUE(attached.live().open);
  // A tick that got through would have added 1, and a chord that got through would have closed the
  // stage.
  EXPECT_EQ(attached.staged().value, 10);

  // The same two events now go in without flags and work, 10 + 1 = 11, which shows that the flags
  // stopped them before and not a wrong key.
  keyboard.queue_key(tick);
  window.frame();
  window.frame();
  EXPECT_EQ(attached.staged().value, 11);
  keyboard.queue_key(chord);
  window.frame();
  EXPECT_FALSE(attached.live().open);
}

TEST(Live, TheToggleChordOpensAndClosesItInARealWindowToo) {
  Attached attached(std::nullopt, /*live_window=*/true);
  Window& window = *attached.window;
  const KeyEvent chord{Key::command(U'p'), {.shift = true, .cmd = true, .logo = true}};
  ASSERT_FALSE(attached.live().open);
  // The chord enters as a host event here, the way in for a window's input, instead of through the
  // keyboard's queue.
  window.runtime.handle(weft::runtime::host_event::KeyPressed{chord});
  window.frame();
  window.frame();
  EXPECT_TRUE(attached.live().open);
  window.runtime.handle(weft::runtime::host_event::KeyPressed{chord});
  window.frame();
  EXPECT_FALSE(attached.live().open);
}

TEST(Live, AStoryWithActionsQueuedKeepsTheFrameTimeAmongTheWakes) {
  Attached attached(std::string("timed"));
  Window& window = *attached.window;
  const auto& timeline = window.part<runtime::Timeline>();
  // Compares times exactly. That works because the wake looked for is the very clock value of a
  // frame, not one computed again.
  const auto has_wake_at = [&](double time) { return std::ranges::count(timeline.wakes(), time); };
  EXPECT_TRUE(timeline.wakes().empty());

  window.key(Key::typed("l"));
  window.frame();
  // The `l` trigger has queued one action, due 0.5 s after it ran.
  ASSERT_EQ(attached.live().staged->queue.size(), 1);
  const double ran_at = timeline.clock();
  EXPECT_EQ(has_wake_at(ran_at), 1);

  window.runtime.post(runtime::host_command::Invalidate{});
  window.frame();
  // The next frame puts its own time in place of the earlier one, so old frame times don't pile up
  // among the wakes.
  EXPECT_EQ(has_wake_at(ran_at), 0);
  EXPECT_EQ(has_wake_at(timeline.clock()), 1);

  while (timeline.clock() < ran_at + 0.6) window.frame();
  // The loop ran 0.6 s past the trigger, beyond the action's 0.5 s, so the 99 must be there.
  EXPECT_EQ(attached.staged().value, 99);
  // One more frame after the action has run, so that the wakes are worked out again with an empty
  // queue.
  window.runtime.post(runtime::host_command::Invalidate{});
  window.frame();
  EXPECT_TRUE(attached.live().staged->queue.empty());
  EXPECT_EQ(has_wake_at(timeline.clock()), 0);
}

TEST(Live, EdgesShowTheColumnCursorWhileHoveredAndHeld) {
  Attached attached(std::string("plain"));
  Window& window = *attached.window;
  const auto cursor = [&] {
    return weft::runtime::part<weft::runtime::PointerRouter>(window.runtime).cursor().kind;
  };
  window.settle();
  // The offsets have opposite signs because the two edges are dragged in opposite directions to
  // reach their limits.
  for (const auto& [edge, past] :
       {std::pair{"playground-sidebar-edge", 600.0f}, {"playground-side-edge", -400.0f}}) {
    const Point at = window.box(edge).center();
    window.move_to(at);
    EXPECT_EQ(cursor(), Cursor::ColResize) << edge;
    window.runtime.handle(weft::runtime::host_event::PrimaryPressed{at});
    window.frame();
    // Past the column's limit the edge stops and the pointer runs on; the press keeps the cursor.
    window.move_to({at.x + past, at.y});
    EXPECT_EQ(cursor(), Cursor::ColResize) << edge;
    window.runtime.handle(weft::runtime::host_event::ButtonReleased{{weft::el::Button::Primary},
                                                                    {at.x + past, at.y}});
    window.frame();
    // The pointer is now far from the edge and nothing holds it, so the column cursor has to go.
    EXPECT_NE(cursor(), Cursor::ColResize) << edge;
  }
}

TEST(Live, TheSideSlotShowsTheFirstSideOfTheSceneAndTakesKeysForAnyOther) {
  Attached timed(std::string("timed"));
  Window& window = *timed.window;
  const std::string slot = fmt::format("playground-slot-{}", timed.live().current);
  EXPECT_TRUE(window.has("side-value-10"));
  EXPECT_FALSE(window.has("second-side"));
  const runtime::Node& holder = window.node(slot);
  // The side on show takes no keys. The slot can be focused because the second side of the scene
  // is of the form `TakesKeys`.
  EXPECT_TRUE(holder.takes_focus());
  EXPECT_TRUE(holder.focus->no_ring);

  // The slot must have focus before the key is sent, or `x` would not reach `side_key`.
  window.focus(slot);
  window.frame();
  EXPECT_TRUE(window.has("side-value-10-focused"));
  window.key(Key::typed("x"));
  window.frame();
  EXPECT_EQ(timed.staged().value, 77);
  EXPECT_EQ(timed.application().value, 0);
  EXPECT_TRUE(window.has("side-value-77-focused"));
  // Escape gives the keyboard back to the list.
  window.key(Key::Escape);
  window.frame();
  EXPECT_TRUE(window.has("side-value-77"));

  Attached plain(std::string("plain"));
  // Built from both ids, so the lookup succeeds only if the view got the staged and the
  // application state in the right order.
  const std::string side = fmt::format("side-{}-of-{}", plain.staged().id, plain.application().id);
  EXPECT_TRUE(plain.window->has(side));
  EXPECT_FALSE(
      plain.window->node(fmt::format("playground-slot-{}", plain.live().current)).takes_focus());
}

// Actions run by due time, not by place in the queue, and those due together keep the order they
// were pushed in: "a" at 0.5 comes first, then "b" before "c" at 1.0.
TEST(Staged, RunsDueActionsInOrderWithinTheirLimitAndCap) {
  std::vector<std::string> ran;
  // Copies the name into the action, which runs after this call has returned.
  const auto note = [&ran](std::string name) {
    return [&ran, name](AnyState, Play&) { ran.push_back(name); };
  };
  Staged staged;
  staged.queue.push_back({1.0, note("b")});
  staged.queue.push_back({0.5, note("a")});
  staged.queue.push_back({1.0, note("c")});
  // Half a microsecond past the limit still counts as due; the two microseconds of "later" do not.
  staged.queue.push_back({1.0000005, note("near")});
  staged.queue.push_back({1.000002, note("later")});
  el::Tx tx;
  std::vector<KeyEvent> keys;
  EXPECT_TRUE(staged.run(tx, keys, 1.0));
  EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c", "near"}));
  ASSERT_EQ(tx.requests.wake_after.size(), 1);
  // "later" is 2 µs past the limit, yet the wait asked for is 1 µs: the tolerance is taken off, so
  // the wake comes just as the action counts as due.
  EXPECT_NEAR(tx.requests.wake_after[0], 0.000001, 1e-9);

  int count = 0;
  // A `std::function` and not `auto`, because the lambda has to name itself to queue itself again.
  std::function<void(AnyState, Play&)> again = [&](AnyState, Play& play) {
    ++count;
    play.after(0, again);
    play.press({Key::typed("x")});
  };
  Staged chained;
  chained.queue.push_back({2.0, again});
  el::Tx second;
  chained.run(second, keys, 2.0);
  // Each action queues another that is due at once, so without the cap of 64 this run would not
  // end.
  EXPECT_EQ(count, 64);
  // One key per action; the first run pressed none, so the vector was still empty.
  EXPECT_EQ(keys.size(), 64);
  // The 65th action stays queued and already due, hence a wake after 0.
  EXPECT_EQ(second.requests.wake_after, std::vector<double>{0});
}

}  // namespace
}  // namespace weft::playground
