#include <gmock/gmock.h>

#include "weft/edit/text_edit.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/keyboard.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/state/focus_queries.h"
#include "weft/runtime/state/keyboard_state.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using testing::ElementsAre;
using testing::IsEmpty;

struct App {
  std::vector<std::string> pressed;
  std::string selected;
  int dialogs = 0;
  edit::TextEdit name;
  edit::TextEdit note;
};

El button(std::string key) {
  return el::row().key(key).label(key).size(40, 20).focusable().on_press(
      [key](App& app) { app.pressed.push_back(key); });
}

El group(std::string_view role, const App& app, std::vector<std::string> keys) {
  return el::column().key("group").role(role).focus_group().children(
      keys, [&](std::string key) -> El { return button(key).focus_selected(key == app.selected); });
}

/// Where each of the keys leaves the focus.
std::vector<std::string> walk(Window& window, std::vector<Key> keys, Modifiers modifiers = {}) {
  std::vector<std::string> visited;
  for (const Key& key : keys) {
    window.key(key, modifiers);
    visited.push_back(window.focused());
  }
  return visited;
}

TEST(TabOrder, PositiveIndicesComeFirstAndTheOrderWraps) {
  Harness<App> window([](const App&) {
    return el::row(button("0"), button("2").tab_index(2), button("1").tab_index(1),
                   button("negative").tab_index(-1), button("empty").w(0), button("inert").inert(),
                   el::row(button("faded")).opacity(0));
  });
  EXPECT_THAT(walk(window, {Key::Tab, Key::Tab, Key::Tab, Key::Tab}),
              ElementsAre("1", "2", "0", "1"));
  EXPECT_THAT(walk(window, {Key::Tab, Key::Tab}, kShift), ElementsAre("0", "2"));
  EXPECT_THAT(walk(window, {Key::Tab}, kCmd), ElementsAre("2"));
}

TEST(TabOrder, AGroupIsOneStopAtItsFocusedOrSelectedMember) {
  Harness<App> window(
      [](const App& app) { return el::row(group("list", app, {"a", "b", "c"}), button("after")); },
      {.selected = "b"});
  EXPECT_THAT(walk(window, {Key::Tab, Key::Down, Key::Tab, Key::Tab}),
              ElementsAre("b", "c", "after", "b"));

  window.runtime.post(host_command::SetFullKeyboardAccess{false});
  EXPECT_THAT(walk(window, {Key::Tab}), ElementsAre("b"));
}

TEST(TabOrder, VisitsEachLinkOfAText) {
  Harness<App> window([](const App&) {
    return el::row(
        el::text("one two").key("text").focusable().links({{0, 3, "first"}, {4, 7, "second"}}),
        button("after"));
  });
  std::vector<std::string> targets;
  for (Modifiers held : {Modifiers{}, Modifiers{}, Modifiers{}, kShift, kShift}) {
    window.key(Key::Tab, held);
    targets.push_back(*focused_key(window.tree(), window.part<KeyboardState>()));
  }
  EXPECT_THAT(targets, ElementsAre("first", "second", "after", "second", "first"));
}

TEST(FocusGroup, ArrowsFollowTheRole) {
  struct Case {
    std::string_view role;
    std::vector<Key> keys;
    std::vector<std::string> visited;
  };
  for (const Case& each : std::vector<Case>{
           {"list", {Key::Up, Key::Right, Key::End, Key::Down}, {"a", "a", "c", "c"}},
           {"menu", {Key::Up, Key::Down, Key::Down, Key::Home}, {"c", "a", "b", "a"}},
           {"toolbar", {Key::Right, Key::Left, Key::Left}, {"b", "a", "c"}},
           {"grid", {Key::Left, Key::Right, Key::typed("c")}, {"a", "b", "b"}},
       }) {
    Harness<App> window([&](const App& app) { return group(each.role, app, {"a", "b", "c"}); });
    window.focus("a");
    EXPECT_EQ(walk(window, each.keys), each.visited) << each.role;
    EXPECT_THAT(window.state.pressed, IsEmpty());
  }
}

TEST(FocusGroup, TabsArePressedOnArrivalAndFocusFollowsTheSelection) {
  Harness<App> tabs([](const App&) {
    return el::row(button("a").role("tab"), button("b").role("tab")).focus_group();
  });
  tabs.focus("a");
  tabs.key(Key::Right);
  EXPECT_THAT(tabs.state.pressed, ElementsAre("b"));

  Harness<App> list([](const App& app) { return group("list", app, {"a", "b"}).focus_follows(); },
                    {.selected = "a"});
  list.focus("a");
  list.update([](App& app) { app.selected = "b"; });
  EXPECT_EQ(list.focused(), "b");
}

TEST(FocusGroup, AnUnseenHighlightIsRevealedBeforeItMovesOrPresses) {
  Harness<App> window([](const App&) {
    return el::column(button("a").focus_highlight(color::kWhite),
                      button("b").focus_highlight(color::kWhite))
        .role("menu")
        .focus_group();
  });
  window.focus("a");
  EXPECT_THAT(walk(window, {Key::Enter, Key::Down, Key::Down, Key::Enter}),
              ElementsAre("a", "a", "b", "b"));
  EXPECT_THAT(window.state.pressed, ElementsAre("b"));
}

TEST(FocusGroup, TypingFindsLabels) {
  Harness<App> window([](const App& app) {
    return group("listbox", app, {"Apple", "Banana", "Blueberry", "Lime", "éclair"});
  });
  const auto typing = [&](std::string_view text) {
    window.type(text);
    return window.focused();
  };
  window.focus("Apple");
  EXPECT_EQ(typing("B"), "Banana");
  EXPECT_EQ(typing("b"), "Blueberry");
  EXPECT_EQ(typing("b"), "Banana");
  window.frame(1.5);
  EXPECT_EQ(typing("bl"), "Blueberry");
  window.frame(1.5);
  EXPECT_EQ(typing("l"), "Lime");
  window.frame(1.5);
  EXPECT_EQ(typing("É"), "éclair");
}

TEST(FocusRing, ShowsAfterKeysUnlessTheElementMarksItsOwnFocus) {
  Harness<App> window([](const App& app) {
    return el::row(
        button("plain").child(el::row().key("part")).child(button("inner").tab_index(-1)),
        button("own").child(el::row().focus_ring(color::kWhite, 2, 0)),
        group("listbox", app, {"item"}));
  });
  const KeyboardState& keyboard = window.part<KeyboardState>();
  window.focus("plain");
  EXPECT_FALSE(default_ring_owner(window.tree(), keyboard));

  window.key(Key::Down);
  EXPECT_EQ(default_ring_owner(window.tree(), keyboard), window.index("plain"));
  EXPECT_TRUE(focus_ring_visible(window.tree(), keyboard, window.index("part")));
  EXPECT_FALSE(focus_ring_visible(window.tree(), keyboard, window.index("inner")));
  for (std::string_view next : {"own", "item"}) {
    window.key(Key::Tab);
    ASSERT_EQ(window.focused(), next);
    EXPECT_FALSE(default_ring_owner(window.tree(), keyboard));
  }
}

// The keyboard starts where the view says, without a ring: at the selected item of the marked
// list once it shows, and with the mark as the window fills in, to the rows once they come. Once
// the focus has been elsewhere, the mark no longer moves it, nor brings a lost focus back.
TEST(Focus, StartsWhereTheViewSaysUntilItHasBeenElsewhere) {
  // 1: the list is where the keyboard starts; 2: the grid that came beside it.
  const auto view = [](const App& app) {
    El list = group("list", app, {"a", "b"});
    if (app.dialogs == 1) list.focus_start();
    El root = el::column(button("before"));
    if (app.dialogs > 0) root.child(std::move(list));
    if (app.dialogs > 1) root.child(button("grid").role("grid").focus_start());
    return root;
  };
  Harness<App> window(view, App{.selected = "b"});
  EXPECT_EQ(window.focused(), "");
  window.update([](App& app) { app.dialogs = 1; });
  EXPECT_EQ(window.focused(), "b");
  EXPECT_FALSE(window.part<KeyboardState>().focus_visible);
  window.update([](App& app) { app.dialogs = 2; });
  EXPECT_EQ(window.focused(), "grid");

  window.focus("a");
  window.update([](App& app) { app.dialogs = 1; });
  EXPECT_EQ(window.focused(), "a");
  window.update([](App& app) { app.dialogs = 0; });
  window.update([](App& app) { app.dialogs = 1; });
  EXPECT_EQ(window.focused(), "");
}

// A mark on what holds no list starts the keyboard on its first control that Tab reaches: an
// empty state's one action, say, rather than nowhere.
TEST(Focus, StartsOnTheFirstControlOfAMarkThatHoldsNoList) {
  const auto view = [](const App& app) {
    El root = el::column(button("before"));
    if (app.dialogs == 0) root.child(button("only").focus_start());
    if (app.dialogs == 1) {
      root.child(el::column(button("skipped").tab_index(-1), button("first"), button("second"))
                     .key("empty")
                     .focus_start());
    }
    return root;
  };
  Harness<App> fresh(view);
  EXPECT_EQ(fresh.focused(), "only");
  Harness<App> held(view, App{.dialogs = 1});
  EXPECT_EQ(held.focused(), "first");
}

// A handler hands the keyboard into a region by its key: to its selected item, else its first
// list, past the controls before it. A region that the commit doesn't show leaves it be.
TEST(Focus, AHandlerHandsTheKeyboardIntoARegionByItsKey) {
  const auto view = [](const App& app) {
    El root = el::column(button("open").on_press([](App& state, Tx& tx) {
      state.dialogs = 1;
      tx.focus_into("page");
    }),
                         button("stray").on_press([](App&, Tx& tx) { tx.focus_into("nowhere"); }));
    if (app.dialogs > 0)
      root.child(el::column(button("first"), group("list", app, {"a", "b"})).key("page"));
    return root;
  };
  Harness<App> window(view, App{.selected = "b"});
  window.click("open");
  EXPECT_EQ(window.focused(), "b");
  window.click("open");
  EXPECT_EQ(window.focused(), "b") << "the state is as it was, and the ask still counts";
  window.click("stray");
  EXPECT_EQ(window.focused(), "stray");
}

El dialog(std::string key) {
  return el::row(button(key + "-cancel"), button(key + "-ok").default_button())
      .key(key)
      .modal([](App& app) { --app.dialogs; });
}

El with_dialogs(const App& app) {
  El root =
      el::column(button("other"),
                 button("open").default_button().on_press([](App& state) { ++state.dialogs; }));
  if (app.dialogs > 0) root.child(dialog("outer"));
  if (app.dialogs > 1) root.child(dialog("inner"));
  return root;
}

TEST(Modal, TrapsTheFocusAndGivesItBack) {
  Harness<App> window(with_dialogs);
  window.focus("open");
  // A dialog opens on its default button, past the stop before it.
  EXPECT_THAT(walk(window, {Key::typed(" "), Key::Tab, Key::Tab, Key::Tab}),
              ElementsAre("outer-ok", "outer-cancel", "outer-ok", "outer-cancel"));

  window.update([](App& app) { app.dialogs = 2; });
  EXPECT_EQ(window.focused(), "inner-ok");
  EXPECT_THAT(walk(window, {Key::Tab, Key::Tab, Key::Escape, Key::Escape}),
              ElementsAre("inner-cancel", "inner-ok", "outer-cancel", "open"));

  window.update([](App& app) { app.dialogs = 1; });
  window.update([](App& app) { app.dialogs = 2; });
  window.update([](App& app) { app.dialogs = 0; });
  EXPECT_EQ(window.focused(), "open");
}

// A modal that opened while nothing had the focus leaves the keyboard, as it closes, where the
// view starts it, or once the view shows that, rather than nowhere: a first connection saved
// from its sheet, whose rows come a moment later, say.
TEST(Modal, OpenedWithNoFocusGivesItWhereTheViewStarts) {
  // 1: the dialog; 0: nothing yet; -1: the list where the keyboard starts.
  const auto view = [](const App& app) {
    El root = el::column(button("other"));
    if (app.dialogs > 0) root.child(dialog("outer"));
    if (app.dialogs < 0) root.child(group("list", app, {"a", "b"}).focus_start());
    return root;
  };
  for (const bool later : {false, true}) {
    Harness<App> window(view, App{.selected = "b", .dialogs = 1});
    ASSERT_EQ(window.focused(), "outer-ok");
    if (later) {
      window.update([](App& app) { app.dialogs = 0; });
      EXPECT_EQ(window.focused(), "");
    }
    window.update([](App& app) { app.dialogs = -1; });
    EXPECT_EQ(window.focused(), "b") << later;
    // Once the keyboard has been placed, a focus lost later stays lost.
    window.focus("other");
    window.update([](App& app) { app.dialogs = 0; });
    window.update([](App& app) { app.dialogs = -1; });
    EXPECT_EQ(window.focused(), "other");
  }
}

TEST(Modal, WithNothingFocusableKeepsTheFocusItself) {
  Harness<App> window([](const App&) {
    return el::row(button("outside"), el::row().key("sheet").size(9, 9).modal([](App&) {}));
  });
  EXPECT_THAT(walk(window, {Key::Tab}), ElementsAre("sheet"));
  window.settle();
}

TEST(Modal, TheViewSeesTheInputThatItFocused) {
  Harness<App> window([](const App& app) {
    El field =
        el::text_input(app.name, {}).key("name").w(app.name.focused ? 90 : 50).on_edit(&App::name);
    return el::row(std::move(field)).modal([](App&) {});
  });
  window.settle();
  EXPECT_EQ(window.focused(), "name");
  EXPECT_EQ(window.rect("name").width, 90);
}

// Return goes to the dialog's default button from a plain button, but a menu's trigger keeps it,
// to open its menu.
TEST(Modal, ReturnPressesTheDefaultButtonUnlessAMenuTriggerHasTheFocus) {
  Harness<App> window([](const App&) {
    El dialog =
        el::row(button("cancel"), button("choice").role("combobox"), button("ok").default_button());
    return el::column(dialog.key("dialog").modal([](App&) {}));
  });
  for (const char* focused : {"cancel", "choice"}) {
    window.focus(focused);
    window.key(Key::Enter);
  }
  EXPECT_THAT(window.state.pressed, ElementsAre("ok", "choice"));
}

TEST(Modal, AHeldEnterNeverConfirmsTheDialogItOpened) {
  Harness<App> window(with_dialogs);
  const auto enter = [&](bool pressed, bool repeat) {
    window.runtime.handle(weft::runtime::host_event::PhysicalKey{
        {PhysicalInput::Kind::Key, {}, pressed, repeat, PhysicalKey::Enter},
        Fallback{{Key::Enter}}});
  };
  enter(true, false);
  enter(true, true);  // In the very frame that opens it.
  window.frame();
  for (int repeat = 0; repeat < 3; ++repeat) {
    enter(true, true);
    window.runtime.handle(weft::runtime::host_event::KeyRepeated{{Key::Enter}});
    window.frame();
  }
  EXPECT_EQ(window.state.dialogs, 1);
  EXPECT_THAT(window.state.pressed, IsEmpty());

  enter(false, false);
  enter(true, false);
  window.frame();
  EXPECT_THAT(window.state.pressed, ElementsAre("outer-ok"));
}

TEST(Focus, AHandlerThatBlursOnLosingItsKeysIsAskedOnce) {
  Harness<App> window([](const App&) {
    return el::row(button("b"),
                   button("a").on_physical_key([](App& app, const PhysicalInput& input, Tx& tx) {
                     app.dialogs += input.kind == PhysicalInput::Kind::ReleaseAll;
                     tx.blur();
                     return true;
                   }));
  });
  window.focus("a");
  window.focus("b");
  EXPECT_EQ(window.state.dialogs, 1);
  EXPECT_EQ(window.focused(), "b");
}

// The commit moves the focus within the tree that it makes: a blur that the element losing it asks
// for must neither clear the focus under it nor be forgotten when the commit ends.
TEST(Focus, AHandlerThatBlursWhileACommitMovesTheFocusChangesNothingUnderIt) {
  Harness<App> window([](const App& app) {
    return el::column(button("a").on_physical_key([](App& app, const PhysicalInput& input, Tx& tx) {
      app.dialogs += input.kind == PhysicalInput::Kind::ReleaseAll;
      tx.blur();
      return true;
    }),
                      el::text_input(app.name, {}).key("name").w(90).on_edit(&App::name));
  });
  window.focus("a");
  window.take_view_calls();

  window.runtime.update([](App& app) { app.name.focused = true; });
  window.runtime.frame(kFrame);
  EXPECT_EQ(window.state.dialogs, 1);
  EXPECT_EQ(window.focused(), "name");
  EXPECT_TRUE(window.state.name.focused);
  EXPECT_TRUE(window.node("name").input->edit.focused);
  // What the blur asked the view to show is still to be committed.
  EXPECT_TRUE(weft::runtime::part<weft::runtime::Invalidation>(window.runtime).dirty());
  window.take_view_calls();
  window.frame();
  EXPECT_GT(window.take_view_calls(), 0);
  EXPECT_EQ(window.focused(), "name");
}

// The committed nodes stay as their commit made them: what a change of focus does to the inputs
// is seen beside them until the next commit makes new ones.
TEST(Focus, MovedBetweenCommitsLeavesTheCommittedInputsAsTheyWere) {
  Harness<App> window([](const App& app) {
    return el::column(el::text_input(app.name, {}).key("name").w(90).on_edit(&App::name),
                      el::text_input(app.note, {}).key("note").w(90).focusable());
  });
  FocusController& focus = window.plant<FocusController>();
  const KeyboardState& keyboard = window.part<KeyboardState>();
  for (const std::string name : {"name", "note"}) {
    SCOPED_TRACE(name);
    const Cold<el::InputSpec> committed = window.node(name).input;
    focus.set_focus(window.node(name).path);
    EXPECT_TRUE(window.node(name).input.same_object(committed));
    EXPECT_FALSE(window.node(name).input->edit.focused);
    EXPECT_TRUE(focused_input(window.tree(), keyboard)->edit.focused);
    EXPECT_TRUE(window.part<Caret>().rect(window.tree(), window.index(name)));

    window.update([](App&) {});
    EXPECT_TRUE(window.node(name).input->edit.focused);
    EXPECT_TRUE(window.part<Caret>().rect(window.tree(), window.index(name)));
  }
  EXPECT_FALSE(window.state.name.focused);
  EXPECT_FALSE(window.node("name").input->edit.focused);
}

}  // namespace
}  // namespace weft::runtime::test
