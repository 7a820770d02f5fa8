/*
 * Feeds keys to a view through the harness and checks which handler gets them and in what order:
 * outwards from the focused element, then the application's own key hook. Handlers add their names
 * to the state, and tests drain that list between steps so an expectation covers only the latest
 * input. Input arrives through window.key or as host events, which are handled first and checked
 * after a frame. ModifierKeys is also driven on its own, without a window.
 */
#include <gmock/gmock.h>

#include "weft/runtime/frame_output.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/input/modifier_keys.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/keyboard_state.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;
using Kind = PhysicalInput::Kind;

struct App {
  // Names of the handlers that ran, in call order, including those that declined the key.
  std::vector<std::string> calls;
  /// The one handler that takes keys.
  std::string taker;

  // Hands over the list and leaves it empty, so the next expectation starts from nothing.
  std::vector<std::string> take() { return std::exchange(calls, {}); }
};

/// A handler of any kind that notes its call.
auto noting(std::string name) {
  // The call is noted before the answer is worked out, so a declining handler shows up too. With
  // `taker` empty, the named handlers here decline and the key travels its whole way.
  return [name](App& app) {
    app.calls.push_back(name);
    return app.taker == name;
  };
}

/// The application over `view`, whose own key hook notes "hook".
Application hooked(View view) {
  Application application = Application::of(App{}, std::move(view));
  application.on_key = noting("hook");
  return application;
}

// The fixed size matters where a test reads a position from the layout, as the context menu cases
// do.
El control(std::string key) {
  return el::row().key(std::move(key)).size(40, 20).focusable();
}

// The first flag says that the key is pressed, the second that the press is a repeat.
PhysicalInput down(PhysicalKey code, Modifiers held = {}, bool repeat = false) {
  return {Kind::Key, held, true, repeat, code};
}

PhysicalInput up(PhysicalKey code, Modifiers held = {}) {
  return {Kind::Key, held, false, false, code};
}

TEST(KeyRouting, GoesOutwardsFromTheFocusAndThenToTheApplication) {
  Harness<App> window(hooked([](const App&) {
    return el::row(el::row(control("a").on_key(noting("a")))).on_key(noting("root"));
  }));
  // Nothing has the focus yet, so even the root's handler is passed over and the hook alone hears
  // the key.
  window.key(Key::typed("x"));
  EXPECT_THAT(window.state.take(), ElementsAre("hook"));

  window.focus("a");
  window.key(Key::typed("x"));
  EXPECT_THAT(window.state.take(), ElementsAre("a", "root", "hook"));
  // Once the root takes the key, the hook is no longer called.
  window.state.taker = "root";
  window.key(Key::typed("x"));
  EXPECT_THAT(window.state.take(), ElementsAre("a", "root"));
}

TEST(KeyRouting, AHandlerThatDeclinesCannotSuppressTheCommit) {
  Harness<App> window([](const App&) {
    // Space reaches both the key handler and the press. The key handler says that it changed
    // nothing, but it also declines, so that word must not hide the change made by the press.
    return control("a").on_press(noting("press")).on_key([](App&, const KeyEvent&, Tx& tx) {
      tx.unchanged();
      return false;
    });
  });
  window.focus("a");
  // Drops the view calls made so far, so that the count below belongs to the key alone.
  window.take_view_calls();
  window.key(Key::typed(" "));
  EXPECT_THAT(window.state.take(), ElementsAre("press"));
  EXPECT_EQ(window.take_view_calls(), 1);
}

TEST(KeyRouting, ControlsAnswerTheirKeysButNotTheirRepeats) {
  struct Case {
    std::string focus;
    KeyEvent event;
    std::vector<std::string> calls;
    // Stays empty for controls that answer the first press but not a repeat; of these cases, only
    // the slider's fill it.
    std::vector<std::string> on_repeat{};
  };
  // Three default buttons compete for Enter. "ok" wins as the last one that is not inert: "early"
  // comes before it, and "off" comes after it but is inert.
  Harness<App> window([](const App&) {
    return el::row(
               control("button").on_press(noting("button")),
               control("combo").role("combobox").on_press(noting("combo")),
               el::row(control("item").on_press(noting("item"))).role("menu").focus_group(),
               control("slider")
                   .on_step([](App& app, int steps) { app.calls.push_back(std::to_string(steps)); })
                   .on_edge([](App& app, bool end) { app.calls.push_back(end ? "max" : "min"); }),
               control("early").default_button().on_press(noting("early")),
               control("ok").default_button().on_press(noting("ok")),
               control("off").inert().default_button().on_press(noting("off")))
        .on_secondary_press([](App& app, const el::PointerEvent& event) {
          // One number stands for the place. The combo starts at x 40, after the 40 wide button,
          // and is 20 high, so its lower left corner gives 60; its centre would give 70.
          app.calls.push_back("menu at " + std::to_string(int(event.window.x + event.window.y)));
        })
        .items_start();
  });
  // Enter on "button" goes to the default button, while an item in a menu answers Enter itself.
  // Shift keeps Space and Enter from pressing anything, yet turns F10 into a context menu key.
  for (const Case& each : std::vector<Case>{
           {"button", {Key::typed(" ")}, {"button"}},
           {"button", {Key::typed(" "), kShift}, {}},
           {"button", {Key::Enter}, {"ok"}},
           {"button", {Key::Enter, kShift}, {}},
           {"item", {Key::Enter}, {"item"}},
           {"combo", {Key::Down}, {"combo"}},
           {"slider", {Key::Right}, {"1"}, {"1"}},
           {"slider", {Key::PageDown}, {"-10"}, {"-10"}},
           {"slider", {Key::End}, {"max"}, {"max"}},
           {"combo", {Key::ContextMenu}, {"menu at 60"}},
           {"combo", {Key::function(10), kShift}, {"menu at 60"}},
           {"combo", {Key::function(10)}, {}},
       }) {
    SCOPED_TRACE(each.focus + " " + to_string(each.event.key));
    window.focus(each.focus);
    window.key(each.event.key, each.event.modifiers);
    EXPECT_EQ(window.state.take(), each.calls);
    // The same event again, now as a repeat, while the focus is still on the same control.
    window.runtime.handle(weft::runtime::host_event::KeyRepeated{each.event});
    window.frame();
    EXPECT_EQ(window.state.take(), each.on_repeat);
  }
}

TEST(KeyRouting, PageKeysScrollTheViewportNearestTheFocus) {
  Harness<App> window([](const App&) {
    // Only content taller than the 200 high pane can scroll, so "short" with its 50 has nowhere to
    // go.
    const auto pane = [](std::string key, float content) -> El {
      return el::column(control(key + "-row").h(content)).key(key).size(100, 200).scroll_y();
    };
    return el::row(pane("short", 50), pane("first", 1000), pane("second", 1000));
  });
  // Without a focus the key skips "short" and moves the first pane that can scroll. A page is 180,
  // which keeps 20 of the 200 in sight.
  window.key(Key::PageDown);
  EXPECT_EQ(window.scroll("first").y.offset, 180);

  window.focus("second-row");
  std::vector<double> offsets;
  // The order matters, as each key starts from the last offset: End reaches 1000 - 200 = 800,
  // PageDown stays at that limit, PageUp gives 800 - 180 = 620, and Home returns to 0.
  for (Key key : {Key::End, Key::PageDown, Key::PageUp, Key::Home}) {
    window.key(key);
    offsets.push_back(window.scroll("second").y.offset);
  }
  EXPECT_THAT(offsets, ElementsAre(800, 800, 620, 0));
}

TEST(PhysicalKeys, RepeatsOfAHeldKeyDoNotReachTheElementThatGotTheFocusMeanwhile) {
  Harness<App> window([](const App&) {
    return el::row(control("a").on_key(noting("a")), control("b").on_key(noting("b")));
  });
  // Returns just the calls that this one input caused, since it drains the list after the frame.
  const auto send = [&](PhysicalInput input, Key key) {
    window.runtime.handle(weft::runtime::host_event::PhysicalKey{input, Fallback{{key}}});
    window.frame();
    return window.state.take();
  };
  window.focus("a");
  send(down(PhysicalKey::Enter), Key::Enter);
  EXPECT_THAT(send(down(PhysicalKey::Enter, {}, true), Key::Enter), ElementsAre("a"));
  window.focus("b");
  // The press of Enter went to "a", so its repeats are dropped once "b" has the focus. A repeat of
  // a key with no earlier press here still reaches "b", and so does a fresh press of Enter.
  EXPECT_THAT(send(down(PhysicalKey::Enter, {}, true), Key::Enter), IsEmpty());
  EXPECT_THAT(send(down(PhysicalKey::KeyX, {}, true), Key::typed("x")), ElementsAre("b"));
  EXPECT_THAT(send(down(PhysicalKey::Enter), Key::Enter), ElementsAre("b"));
}

TEST(PhysicalKeys, AMenusFallbackRunsOnlyForAFreshKeyThatNothingTook) {
  Harness<App> window(
      hooked([](const App&) { return control("a").on_physical_key(noting("raw")); }),
      {.viewport = {400, 300}}, {.hand_requests = true});
  window.focus("a");
  // Tells whether the frame's output asks for the window to close. Old calls are dropped first, so
  // those of the last run remain for the check at the end.
  const auto closes = [&](std::string taker, bool repeat) {
    window.state.taker = std::move(taker);
    window.state.take();
    window.runtime.handle(weft::runtime::host_event::PhysicalKey{
        down(PhysicalKey::KeyW, kCmd, repeat),
        Fallback{{Key::command('w'), kCmd}, U'w', Unhandled{Unhandled::Kind::CloseWindow}}});
    window.frame();
    return window.runtime.output().requests.window.request.has_value();
  };
  EXPECT_TRUE(closes("", false));
  // A repeat does not close the window, and the request from the run before must not linger in
  // this frame's output.
  EXPECT_FALSE(closes("", true));
  EXPECT_FALSE(closes("hook", false));
  // The raw handler comes before the fallback: when it takes the key, the hook is not called
  // either, which leaves "raw" as the sole call.
  EXPECT_FALSE(closes("raw", false));
  EXPECT_THAT(window.state.take(), ElementsAre("raw"));
}

TEST(PhysicalKeys, AModifierChangeNeedsNoFrameUnlessInputIsWaiting) {
  Harness<App> window([](const App&) {
    return control("a").on_press(
        [](App& app, Tx& tx) { app.taker = tx.modifiers().shift ? "shift" : "none"; });
  });
  // The false result means that no frame is needed. The modifiers are still recorded, as the next
  // press sees shift.
  EXPECT_FALSE(window.runtime.handle(weft::runtime::host_event::ModifiersSeen{kShift}));
  EXPECT_FALSE(window.runtime.stale());
  window.press("a");
  EXPECT_EQ(window.state.taker, "shift");

  // Losing the window's focus clears the held modifiers, though no event reports shift as
  // released.
  window.runtime.handle(weft::runtime::host_event::Focused{false});
  window.press("a");
  EXPECT_EQ(window.state.taker, "none");
}

TEST(KeyUp, ReachesWhereThePressWentBeforeWhereTheFocusIsNow) {
  Harness<App> window([](const App&) {
    return el::row(control("a").on_key_up(noting("a")), control("b").on_key_up(noting("b")))
        .on_key_up(noting("root"));
  });
  window.focus("a");
  // Tab is pressed on "a" and moves the focus to "b", so the release has two places to go. The
  // root lies outwards of both but is called once.
  window.key(Key::Tab);
  EXPECT_TRUE(window.runtime.handle(weft::runtime::host_event::KeyReleased{{Key::Tab}}));
  window.frame();
  EXPECT_THAT(window.state.take(), ElementsAre("a", "b", "root"));

  Harness<App> deaf([](const App&) { return control("a"); });
  // With no handler for releases in the view, the event is reported as needing nothing.
  EXPECT_FALSE(deaf.runtime.handle(weft::runtime::host_event::KeyReleased{{Key::Tab}}));
}

TEST(ModifierKeys, TellTheSidesApartAndRecoverFromLostReleases) {
  ModifierKeys keys;
  // Writes each event as name, + or - for pressed, then s for shift or c for cmd, and a space.
  // Several events from one input thus join into one string.
  const auto apply = [&](PhysicalInput input, bool handled = false) {
    std::string told;
    for (const KeyEvent& event : keys.apply(input, handled)) {
      told.append(to_string(event.key.modifier)).append(event.key.pressed ? "+" : "-");
      told.append(event.modifiers.shift ? "s " : event.modifiers.cmd ? "c " : " ");
    }
    return told;
  };
  // Nothing is told until enabled, and this press is not remembered: the same key down again below
  // counts as new.
  EXPECT_EQ(apply(down(PhysicalKey::ShiftLeft)), "");
  keys.set_enabled(true);

  EXPECT_EQ(apply(down(PhysicalKey::ShiftLeft)), "ShiftLeft+s ");
  EXPECT_EQ(apply(down(PhysicalKey::ShiftLeft, kShift, true)), "");
  EXPECT_EQ(apply(down(PhysicalKey::ShiftRight, kShift)), "ShiftRight+s ");
  // Losing shift releases the keys only after a modifiers input has shown it held. The first empty
  // one therefore does nothing, while the one after kShift releases both sides; the left release
  // still carries shift because the right key is down.
  EXPECT_EQ(apply({Kind::Modifiers, {}}), "");
  EXPECT_EQ(apply({Kind::Modifiers, kShift}), "");
  EXPECT_EQ(apply({Kind::Modifiers, {}}), "ShiftLeft-s ShiftRight- ");

  // A press that was already handled is not told, and then neither is its release.
  EXPECT_EQ(apply(down(PhysicalKey::AltLeft), true), "");
  EXPECT_EQ(apply(up(PhysicalKey::AltLeft)), "");
  EXPECT_EQ(apply(down(PhysicalKey::SuperRight)), "SuperRight+c ");
  EXPECT_EQ(apply(down(PhysicalKey::Fn, kCmd)), "Fn+c ");
  // Keys are released in the order they went down, so cmd is already gone when Fn follows.
  EXPECT_EQ(apply({Kind::ReleaseAll}), "SuperRight- Fn- ");
}

TEST(ModifierKeys, ReachTheKeyHookOnlyWhenAskedFor) {
  // Press and release make two calls to the hook, or none when the setting is off.
  for (bool enabled : {false, true}) {
    Harness<App> window(hooked([](const App&) { return control("a"); }), {.viewport = {400, 300}},
                        {.route_modifiers = enabled});
    window.runtime.handle(
        weft::runtime::host_event::PhysicalKey{down(PhysicalKey::AltLeft), std::nullopt});
    window.runtime.handle(
        weft::runtime::host_event::PhysicalKey{up(PhysicalKey::AltLeft), std::nullopt});
    window.frame();
    EXPECT_EQ(window.state.take().size(), enabled ? 2u : 0u);
  }
}

// What the tooling hands the edge of keys: a key that carries its modifiers, one by its place
// alone, and a repeat that only queues, each as the view then sees it.
TEST(KeyEdge, KeysThatTheToolingPlaysReachTheViewAsTheyAreMeant) {
  namespace told = host_event;
  // Declared before the window, because the hook keeps a reference to it and must not outlive it.
  std::vector<std::string> seen;
  Application application =
      Application::of(App{}, [](const App&) { return el::row(control("a")); });
  application.on_key = [&](App&, const KeyEvent& event, Tx&) {
    seen.push_back(to_string(event.key) + (event.modifiers.shift ? "+shift" : ""));
    return true;
  };
  Harness<App> window(std::move(application));
  // A reference into the runtime's own state, so each later check reads the current value.
  const Modifiers& held = runtime::part<KeyboardState>(window.runtime).modifiers;
  const auto play = [&](HostEvent event) {
    window.runtime.handle(std::move(event));
    window.frame();
    return std::exchange(seen, {});
  };
  const PhysicalInput shift_a = down(PhysicalKey::KeyA, kShift);
  const Fallback a{{Key::typed("A"), kShift}, U'a'};
  // The event brings its own shift to the hook, but the recorded state changes only with
  // records_modifiers, as the next play shows.
  EXPECT_THAT(play(told::PhysicalKey{.input = shift_a, .fallback = a}),
              ElementsAre(R"(Text("A")+shift)"));
  EXPECT_EQ(held, Modifiers{}) << "a host tells the modifiers on their own";
  EXPECT_THAT(play(told::PhysicalKey{.input = shift_a, .fallback = a, .records_modifiers = true}),
              ElementsAre(R"(Text("A")+shift)"));
  EXPECT_EQ(held, kShift);
  // An input with no fallback updates the held modifiers without any key reaching the hook.
  EXPECT_THAT(play(told::PhysicalOnly{{Kind::Modifiers, {}}}), IsEmpty());
  EXPECT_EQ(held, Modifiers{});
  EXPECT_THAT(play(told::KeyRepeated{{Key::typed("x")}}), ElementsAre(R"(Text("x"))"));
}

}  // namespace
}  // namespace weft::runtime::test
