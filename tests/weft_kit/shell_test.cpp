/*
 * Checks the split view and the sidebar from their state up to the laid-out window. Most tests
 * build a Harness around a small state struct and a view function, send it pointer and key input,
 * and then read both the changed state and the elements' places. PaneState and Reordering are also
 * tested on their own, as plain arithmetic. Changes to the state go through the window's input or
 * its update call, after which the view has to show them.
 */
#include <cmath>
#include <map>

#include "support.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft_kit/controls/button.h"
#include "weft_kit/shell/sidebar.h"
#include "weft_kit/shell/split_view.h"
#include "weft_motion/scene/scene.h"

namespace weft_kit::shell {
namespace {

using weft::Rect;

TEST(PaneState, KeepsWholeWidthsWithinItsLimits) {
  // Without a range of its own a pane is at least 160 wide, and widths are rounded to whole
  // points, as 247.5 is to 248.
  EXPECT_EQ(PaneState(100).width, 160);
  EXPECT_EQ(PaneState(247.5f).width, 248);
  EXPECT_EQ(PaneState(600).range(200, 700).width, 600);
  // Where the limits cross, the lower one wins; limits that are not numbers still leave a width of
  // 1.
  EXPECT_EQ(PaneState(248).range(500, 300).width, 500);
  EXPECT_EQ(PaneState(248).range(NAN, NAN).width, 1);

  PaneState pane = PaneState(248).range(200, 420);
  // An infinite width is ignored, so the pane keeps its 248. A drag below half the least width,
  // here 100 of 200, hides the pane without touching that width; at 100 exactly it shows again,
  // held to 200.
  pane.set_width(INFINITY);
  pane.drag_to(99.9f);
  EXPECT_EQ(std::pair(pane.shown, pane.width), std::pair(false, 248.0f));
  pane.drag_to(100);
  EXPECT_EQ(std::pair(pane.shown, pane.width), std::pair(true, 200.0f));
}

TEST(PaneState, KnowsTheTwoToggleChords) {
  EXPECT_TRUE(is_sidebar_toggle({Key::command('b'), {.shift = true, .cmd = true}}));
  EXPECT_TRUE(is_sidebar_toggle({Key::command('s'), {.cmd = true, .ctrl = true}}));
  EXPECT_FALSE(is_sidebar_toggle({Key::command('b'), kCmd}));
  EXPECT_FALSE(is_sidebar_toggle({Key::command('s'), kCmd}));
  // The modifiers must match exactly: one key more, here alt, and the chord is no longer a toggle.
  EXPECT_FALSE(is_sidebar_toggle({Key::command('b'), {.shift = true, .cmd = true, .alt = true}}));
}

// The state that the split view tests share. Its sidebar starts at 248 and its inspector at 200,
// the numbers from which the expected places below are worked out.
struct App {
  SplitSettings settings{.toggle_in_sidebar = true, .content_pad_trailing = 4, .floating = true};
  PaneState sidebar = PaneState(248).range(200, 420);
  PaneState inspector{200};
};

El shell_view(const App& app) {
  El allow = el::column(Button("Allow").on_press([](App&) {}).build(kit()).key("allow"));
  // Each pane is handed over twice: by value, to draw it as it is now, and as a pointer to its
  // member, so that input can find the same pane in the live App and change it.
  return root(SplitView(el::row().key("main"), app.settings)
                  .sidebar({app.sidebar, &App::sidebar, Sidebar().build(kit())})
                  .inspector({app.inspector, &App::inspector, std::move(allow)})
                  .build(kit()));
}

struct Shell : Harness<App> {
  explicit Shell(App app = {}) : Harness(shell_view, std::move(app), {.viewport = {1000, 600}}) {}
};

TEST(SplitView, LaysTheCardOutBetweenItsPanes) {
  Shell window;
  // The card takes what the panes leave, 1000 - 248 - 200 = 552, and 8 points of margin above and
  // below leave 584 of the 600. The content begins 48 further down, which is why it is 536 high.
  EXPECT_EQ(window.rect("main-pane"), (Rect{248, 8, 552, 584}));
  EXPECT_EQ(window.rect("main"), (Rect{248, 56, 552, 536}));
  EXPECT_EQ(window.rect("sidebar-toggle"), (Rect{220, 20, 24, 24}));
  EXPECT_EQ(window.node("sidebar-toggle").extras->help, "Hide sidebar  Ctrl+Shift+B");

  window.click("sidebar-toggle");
  window.update([](App& app) { app.inspector.toggle(); });
  // With both panes hidden the card keeps a margin of 8 on all sides, 1000 - 16 = 984. The toggle
  // moves to 12, and what leads the bar follows it at 12 + 24 + 8 = 44.
  EXPECT_EQ(window.rect("main-pane"), (Rect{8, 8, 984, 584}));
  EXPECT_EQ(window.rect("sidebar-toggle").x, 12);
  EXPECT_EQ(window.rect("leading").x, 44);
  EXPECT_FALSE(window.has("sidebar-grip"));

  window.update([](App& app) { app.settings.floating = false; });
  EXPECT_EQ(window.rect("main-pane").y, 48);
}

TEST(SplitView, ADragResizesCollapsesAndIsUndoneByEscape) {
  Shell window;
  const PaneState& sidebar = window.state.sidebar;
  // This brings the sidebar's edge from 248 to 100, half its least width and so the last place
  // where it still shows, held to 200. The next 0.1 to the left hides it.
  const weft::Point pointer = drag_by(window, "sidebar-grip", 100 - 248);
  EXPECT_EQ(window.box("sidebar-pane").width, 200);
  window.move_to(pointer - weft::Vec2{0.1f, 0});
  EXPECT_FALSE(sidebar.shown);
  window.key(Key::Escape);
  // Escape has already ended the drag, so letting go of the button must not apply the pointer's
  // last place. The whole state is compared, to catch a drag that is left half open.
  release(window, pointer);
  EXPECT_EQ(sidebar, App().sidebar);
  EXPECT_EQ(window.box("sidebar-pane").width, 248);

  // The inspector's grip is on its left edge, so a move to the left widens it: 200 + 60 = 260. A
  // double click then brings back the 200 it started with.
  release(window, drag_by(window, "inspector-grip", -60));
  EXPECT_EQ(window.rect("inspector-pane").width, 260);
  EXPECT_FALSE(window.state.inspector.resizing);
  double_click(window, "inspector-grip");
  EXPECT_EQ(window.state.inspector.width, 200);
}

TEST(SplitView, AHiddenPaneGivesUpTheFocusAndTakesNoMore) {
  Shell window;
  window.focus("allow");
  window.update([](App& app) { app.inspector.toggle(); });
  // The first round looks before any Tab, to see that hiding the pane dropped the focus; the later
  // ones see that Tab does not lead back into it.
  for (int stop = 0; stop < 4; ++stop) {
    EXPECT_NE(window.focused(), "allow");
    window.key(Key::Tab);
  }
}

TEST(SplitView, AHiddenSidebarPeeksWhileThePointerRestsNearIt) {
  App app;
  app.settings.peek = {.edge_delay = 0.3f, .leave_delay = 0.1f, .hold_margin = 20};
  app.sidebar.toggle();
  // The window takes its own copy of the app, so the settings have to be complete before this
  // line.
  Shell window(app);
  const auto rest_at = [&](float x, double seconds) {
    window.move_to({x, 300});
    window.run_for(seconds);
    return window.state.sidebar.peek;
  };
  // The waits add up, since the pointer rests at the same place: 0.2 s is short of the delay of
  // 0.3, and the next 1.5 s go past it.
  EXPECT_EQ(rest_at(4, 0.2), PeekState::Idle);
  EXPECT_EQ(rest_at(4, 1.5), PeekState::Open);
  EXPECT_NEAR(window.box("sidebar").x, 0, 0.5f);
  EXPECT_EQ(rest_at(100, 1), PeekState::Open);
  // The sidebar ends at 248 and the margin of 20 holds it open up to 268, so 260 still counts as
  // near and 400 does not.
  EXPECT_EQ(rest_at(260, 1), PeekState::Open);
  EXPECT_EQ(rest_at(400, 1), PeekState::Leaving);
  EXPECT_EQ(rest_at(4, 1), PeekState::Open);
  window.press("sidebar-toggle");
  EXPECT_EQ(window.state.sidebar.peek, PeekState::Pinned);
}

TEST(SplitView, TimesItsSpringByTheSidebarAndKeepsItsEasing) {
  App app;
  app.settings.spring = Spring::eased(0.3f);
  app.settings.spring_scale = {300, 0.2f, 0.5f};
  // Builds a new window on each call, so that it sees the app as it is by then.
  const auto timed = [&] { return Shell(app).node("inspector-pane").spring; };
  // A sidebar of 75 points springs in 0.15 s, held to the least, and one of 1200 in 0.6, to the
  // most.
  app.sidebar = PaneState(75).range(1, 2000);
  EXPECT_FLOAT_EQ(timed().duration, 0.2f);
  app.sidebar = PaneState(1200).range(1, 2000);
  EXPECT_FLOAT_EQ(timed().duration, 0.5f);
  // Between the limits the time grows with the root of the width, whatever the inspector's.
  app.sidebar = PaneState(400).range(1, 2000);
  app.inspector.set_width(1200);
  EXPECT_FLOAT_EQ(timed().duration, 0.3f * std::sqrt(400.f / 300));
  EXPECT_EQ(Shell(app).node("main-pane").spring, timed());
  EXPECT_TRUE(timed().eases_in);
}

TEST(SplitView, TimesTheFadeOfAClosingPaneByItsThreshold) {
  App app;
  app.sidebar.toggle();
  // The sidebar's 248 is four times 62, and the root of that doubles the spring's time, within the
  // limit of 0.5 s that the checks below count on.
  app.settings.spring_scale = {62, 0.2f, 0.5f};
  const auto fade = [&](float threshold) {
    app.settings.fade_threshold = threshold;
    return *Shell(app).node("sidebar-pane/pane-content").extras->opacity_motion;
  };
  // The fade waits until the closing spring, on its way from 1 to 0, has come down to the
  // threshold of 0.4. It then sets out with a falling speed rather than from rest.
  EXPECT_NEAR(Spring::eased(0.5f).sample(1, 0, 0, fade(0.4f).delay).value, 0.4f, 1e-4f);
  EXPECT_LT(fade(0.4f).velocity, 0);
  // Without a threshold there is no speed to take over, and the fade lasts 0.35 of the spring's
  // 0.5 s, which is 0.175 s.
  EXPECT_EQ(fade(0).velocity, std::nullopt);
  EXPECT_FLOAT_EQ(fade(0).curve.nominal_duration(), 0.35f * 0.5f);
}

struct Library {
  std::size_t chosen = 0;
  bool collapsed = false;
  int closed = 0;
};

El book_row(const Library& library, std::size_t index) {
  SidebarRow row("Book " + std::to_string(index));
  // Only the second row has a subtitle, an icon and an indent, so a list of these rows holds both
  // plain and full ones.
  if (index == 1) row.subtitle("Second").icon(*kit().icons.lock).indent(2);
  return row.selected(index == library.chosen)
      .on_select([index](Library& now) { now.chosen = index; })
      .on_close([](Library& now) { ++now.closed; })
      .build(kit())
      .key(std::to_string(index));
}

TEST(Sidebar, StacksRowsThatArrowsSelectAndAHeaderCollapses) {
  Harness<Library> window([](const Library& library) {
    SidebarSection books("Books");
    books.collapsed(library.collapsed).on_toggle([](Library& now) { now.collapsed ^= true; });
    for (std::size_t index = 0; index < 3; ++index) books.row(book_row(library, index));
    return root(Sidebar().section(std::move(books)).build(kit()));
  });
  EXPECT_EQ(window.rect("1"), (Rect{8, 60, 384, 40}));
  EXPECT_EQ(window.rect("subtitle").x, 8 + 40 + 22);
  EXPECT_GE(window.rect("line2").y, window.rect("line1").bottom());

  window.click("1");
  window.key(Key::Down);
  // The pointer has to rest on the row first, for its close mark to show. The click on the mark
  // then closes row 0 without choosing it, so the choice stays at 2, where the arrow left it.
  window.move_to(window.box("0").center());
  window.settle();
  window.click(window.box("0/status").center());
  EXPECT_EQ(std::pair(window.state.chosen, window.state.closed), std::pair(2uz, 1));

  window.click("section-header");
  EXPECT_FALSE(window.has("Books/1"));
  // The state is the element's own, for assistive technology to read, and not in its name.
  EXPECT_EQ(window.node("section-header").extras->label, "Books");
  EXPECT_EQ(window.node("section-header").extras->a11y.expanded, std::optional(false));
  EXPECT_TRUE(window.node("section-header").takes_focus());
}

TEST(Sidebar, ARowFadesTheCloseMarkItsHoverShowsAndLightsAPlainOneAtOnce) {
  Harness<Library> window([](const Library& library) {
    SidebarRow plain("Plain");
    return root(Sidebar()
                    .child(book_row(library, 0))
                    .child(plain.on_select([](Library&) {}).build(kit()).key("plain"))
                    .build(kit()));
  });
  const auto hover_after_a_frame = [&](std::string_view row, weft::Point to) {
    window.move_to(to);
    window.frame();
    // A row with no hover value yet reads as 0, so a fade that never began fails the check for
    // more than 0.
    return window.part<weft_motion::Scene>()
        .get<float>(window.node(row).id, weft_motion::PropId::Hover)
        .value_or(0);
  };
  const weft::Point away{window.rect("0").center().x, 500};
  // Entering comes first and is left to settle, so that leaving starts from a fully lit row and
  // one frame shows it partly faded.
  for (const bool entering : {true, false}) {
    SCOPED_TRACE(entering ? "entering" : "leaving");
    const float close = hover_after_a_frame("0", entering ? window.box("0").center() : away);
    EXPECT_GT(close, 0);
    EXPECT_LT(close, 1);
    window.settle();
  }
  EXPECT_EQ(hover_after_a_frame("plain", window.box("plain").center()), 1);
}

TEST(Sidebar, ATitleOrSubtitleCutShortIsReadWholeUnderThePointer) {
  const std::string long_name = "a_name_far_too_long_for_the_width_of_any_sidebar_row";
  Harness<Library> window(
      [&](const Library&) {
        return root(Sidebar()
                        .child(SidebarRow(long_name).build(kit()).key("long"))
                        .child(SidebarRow("Short").subtitle(long_name).build(kit()).key("under"))
                        .child(SidebarRow("Short").subtitle("Fits").build(kit()).key("short"))
                        .build(kit()));
      },
      {}, {.viewport = {200, 300}});
  // The help that each row's text would show, as assistive technology and tooltips read it.
  std::map<std::string, std::optional<std::string>> helps;
  for (const auto& element : window.part<weft::runtime::ElementList>().elements()) {
    if (!element.key || (*element.key != "label" && *element.key != "subtitle")) continue;
    // The row's key is the part of the path right after "sidebar-list/", which is 13 characters
    // long: a path with "sidebar-list/long/" in it gives "long". Rows share the keys "label" and
    // "subtitle", so the row's key has to tell them apart.
    const std::size_t row_end = element.path.find('/', element.path.find("sidebar-list/") + 13);
    const std::size_t row_start = element.path.rfind('/', row_end - 1) + 1;
    helps[element.path.substr(row_start, row_end - row_start) + " " + *element.key] = element.help;
  }
  EXPECT_EQ(helps, (std::map<std::string, std::optional<std::string>>{
                       {"long label", long_name},
                       {"under label", std::nullopt},
                       {"under subtitle", long_name},
                       {"short label", std::nullopt},
                       {"short subtitle", std::nullopt},
                   }));
}

TEST(Sidebar, BuildsALongListOnDemandAsTheArrowsWalkIt) {
  Harness<Library> window([](const Library&) {
    const auto key = [](const Library&, std::size_t index) { return std::to_string(index); };
    return root(Sidebar().rows({2000, key, book_row}).build(kit()));
  });
  window.click("0");
  for (int step = 0; step < 80; ++step) window.key(Key::Down);
  window.settle();
  EXPECT_EQ(window.state.chosen, 80u);
  EXPECT_TRUE(window.rect("sidebar").contains(window.box("80")));
  // The list keeps only rows near the view: the first is gone after 80 steps, and the one at 200
  // has not been built yet.
  EXPECT_FALSE(window.has("0") || window.has("200"));
}

TEST(Sidebar, RowsMakeWayForADraggedOne) {
  std::vector<float> down, up;
  for (std::size_t index = 0; index < 6; ++index) {
    // Row 1 is dragged to place 4 and follows the pointer by 85, while rows 2 to 4 each move up by
    // its height of 30 to fill the gap. In the other direction rows 2 and 3 move down, and a drag
    // distance that is not a number leaves the dragged row at 0.
    down.push_back(Reordering{true, 1, 4, 85, 30, {}, index}.offset());
    up.push_back(Reordering{true, 4, 2, NAN, 30, {}, index}.offset());
  }
  EXPECT_EQ(down, (std::vector<float>{0, 85, -30, -30, -30, 0}));
  EXPECT_EQ(up, (std::vector<float>{0, 0, 30, 30, 0, 0}));
}

}  // namespace
}  // namespace weft_kit::shell
