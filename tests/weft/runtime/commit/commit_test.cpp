/*
 * Builds small windows from inline view functions and checks what a commit leaves behind: node
 * paths and ids, rectangles, text cuts, cached layouts, focus, layout reads and the inspector's
 * element list. A test usually changes the App state through update(), which brings the view and
 * the tree up to date, and then looks nodes up by key or path. Some tests reach past the view and
 * plant scroll offsets, a scene or paint records in the window's own parts. Others call the
 * elision, input scrolling and budget reporting helpers directly, without a window.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "weft/el/el.h"
#include "weft/runtime/commit/budget.h"
#include "weft/runtime/commit/committer.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/scroll/placement.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

using el::column;
using el::El;
using el::row;
using test::Harness;
using testing::ElementsAre;
using testing::HasSubstr;

// State shared by the tests' views. `step` picks which shape of the view is built, `first` and
// `second` are the models behind text inputs, and `reports` collects the rectangles that an
// on_layout callback receives.
struct App {
  int step = 0;
  float width = 50;
  edit::TextEdit first, second;
  std::vector<Rect> reports;
};

// A keyed element of fixed size with no fill of its own. The 10 by 10 default enters the
// arithmetic of several tests, such as the sticky header's height.
El box(std::string key, float width = 10, float height = 10) {
  return row().key(std::move(key)).size(width, height);
}

/// A window whose view ignores the state.
template <class Build>
Harness<App> showing(Build build, WindowSetup env = {.viewport = {400, 300}}) {
  // `build` is captured by value because the harness calls the view again on later commits, after
  // this function's parameter is gone. Builders that capture locals by reference still need those
  // locals to outlive the window.
  return Harness<App>([build](const App&) { return build(); }, {}, env);
}

// Emplacing an empty list before the recommit gives the committer somewhere to record duplicates.
// The recommit runs the same view again, so the result covers that one commit and not those made
// while the window opened.
std::vector<std::string> duplicates_in(test::Window& window) {
  auto& log = window.plant<Committer>().duplicate_keys();
  log.emplace();
  window.plant<Committer>().recommit(window.plant<CommitBudget>().between_steps());
  return *log;
}

// An unkeyed child is named by its index among the siblings, and an absent optional child takes up
// no index. Inserting "new" therefore moves the unkeyed rows from #0 and #2 to #1 and #3, while
// "x" keeps its path whatever its position.
TEST(Identity, PathsNameNodesAndIdsFollowPaths) {
  Harness<App> window([](const App& app) {
    return row()
        .key("app")
        .child(app.step ? std::optional(box("new")) : std::nullopt)
        .child(row())
        .child(box("x"))
        .child(row());
  });
  EXPECT_THAT(window.paths(), ElementsAre("app", "app/#0", "app/x", "app/#2"));
  const NodeId x = window.node("x").id, last = window.node("app/#2").id;

  window.update([](App& app) { app.step = 1; });
  EXPECT_THAT(window.paths(), ElementsAre("app", "app/new", "app/#1", "app/x", "app/#3"));
  EXPECT_EQ(window.node("x").id, x);
  // "app/#3" is a path that did not exist before, so its node gets a fresh id, above the one
  // handed out for "app/#2", although the view builds the same row.
  EXPECT_GT(window.node("app/#3").id, last);
}

// The siblings are a, a and a#dup1 from inside the memo, then one more a added to the memo from
// outside. Both sources must end up in one set of names.
TEST(Identity, DuplicateKeysAreRenamedAndReported) {
  auto window = showing([] {
    return row(
        el::memo("m", 0, [] { return row(box("a"), box("a"), box("a#dup1")); }).child(box("a")));
  });
  // The second "a" would become a#dup1, but a sibling already has that as its own key, so it takes
  // a#dup2 and the last "a" takes a#dup3. The sibling that was written as a#dup1 keeps its name.
  EXPECT_THAT(window.paths(), ElementsAre("#0", "#0/#0", "#0/#0/a", "#0/#0/a#dup2", "#0/#0/a#dup1",
                                          "#0/#0/a#dup3"));
  const auto names_the_key = HasSubstr(R"(duplicate sibling key "a" under "#0/#0")");
  // Two reports for two renamed nodes; the literal a#dup1 causes none.
  EXPECT_THAT(duplicates_in(window), ElementsAre(names_the_key, names_the_key));
}

// The key "a/b" directly under "r" spells the same path as "b" inside "a". The nested node comes
// first and keeps the path, and the widths 11 and 22 tell which node answers to which name.
TEST(Identity, AKeyWithASlashCannotTakeAnotherNodesPath) {
  auto window = showing([] { return row(row(box("b", 11)).key("a"), box("a/b", 22)).key("r"); });
  EXPECT_THAT(window.paths(), ElementsAre("r", "r/a", "r/a/b", "r/a/b#dup1"));
  EXPECT_EQ(window.rect("r/a/b").width, 11);
  EXPECT_EQ(window.rect("a/b#dup1").width, 22);
}

// The settings are made on the column and read on its grandchild, so they have to pass through a
// row that sets none of them. The ride differs by level: the row has none, its plain child goes
// with the row, and a child that calls ride() goes with its parent.
TEST(Flatten, DescendantsInheritFlagsSpringsAndRides) {
  auto window = showing([] {
    return column(row(box("child"), box("rider").ride()).key("row"))
        .growth()
        .inert()
        .motion({0.5f, 0.1f})
        .trace_scope("list", "app");
  });
  const Node& child = window.node("child");
  EXPECT_TRUE(child.flags.inert);
  EXPECT_EQ(child.spring, (weft_motion::Spring{0.5f, 0.1f}));
  EXPECT_EQ(child.cold->trace_scope->class_name, "list");
  EXPECT_EQ(window.node("row").stack_ride, StackRide::None);
  EXPECT_EQ(child.stack_ride, StackRide::WithRow);
  EXPECT_EQ(window.node("rider").stack_ride, StackRide::WithParent);
}

// The photo is 2 by 1 pixels at four bytes each, hence the 8 bytes. At a width of 50 its shape
// gives a height of 25.
TEST(Layout, SpecialChildrenGetTheirSizes) {
  Pixels photo;
  photo.set(2, 1, std::vector<std::uint8_t>(8));
  auto window = showing([&] {
    return column(row(el::image(photo).key("image").w(50)).items_start(),
                  row(row().key("fit").fit(2)).size(100, 30),
                  column(row(box("a", 700)).key("wide")).scroll_x(),
                  column(row(box("b", 70)).key("narrow")).scroll_x());
  });
  EXPECT_EQ(window.rect("image").size(), (Size{50, 25}));
  // A ratio of 2 in a 100 by 30 parent is limited by the height: 30 * 2 = 60 wide, which is less
  // than the 100 available.
  EXPECT_EQ(window.rect("fit").size(), (Size{60, 30}));
  // Content in a sideways scroller may grow past the 400 wide window, here to 700, yet content of
  // 70 is still stretched to fill the 400.
  EXPECT_EQ(window.rect("wide").width, 700);
  EXPECT_EQ(window.rect("narrow").width, 400);
}

// The button covers x 350 to 390 and y 200 to 220 in a window of 400 by 300, close enough to the
// right and bottom edges that most placements have to give way.
TEST(Layout, AnchoredElementsFlipClampAndShrinkToStayInTheWindow) {
  using el::Align, el::Side;
  auto window = showing([] {
    return row(box("button", 40, 20).absolute(350, 200),
               box("below", 20, 50).anchored("button", Side::Below, Align::Start, 4),
               box("flipped", 100, 90).anchored("button", Side::Below, Align::Start, 4),
               box("centred", 100, 10).anchored("button", Side::Above, Align::Center, 4),
               column(box("content", 10, 900))
                   .key("tall")
                   .anchored("button", Side::Below, Align::End, 4)
                   .anchor_fit(),
               box("early").anchored("late", Side::Right, Align::Start, 4), box("late"));
  });
  // Below the button with a gap of 4: 200 + 20 + 4 = 224. At 20 wide and 50 tall it fits as asked.
  EXPECT_EQ(window.rect("below").origin(), (Point{350, 224}));
  // Below, it would end at 224 + 90 = 314, past the window, so it goes above: 200 - 4 - 90 = 106.
  // Starting at 350 it would reach 450, so it lines up with the button's right edge instead: 390 -
  // 100 = 290.
  EXPECT_EQ(window.rect("flipped").origin(), (Point{290, 106}));
  // Centred on x 370 it would span 320 to 420. It is pushed left until its right edge is at 392,
  // which leaves 8 to the window's edge.
  EXPECT_EQ(window.rect("centred").origin(), (Point{292, 186}));
  // Neither side has room for 900, so the height shrinks to 187 on the roomier side above. Its
  // bottom is at 9 + 187 = 196, still 4 above the button, and its right edge is the button's, 390.
  EXPECT_EQ(window.rect("tall"), (Rect{380, 9, 10, 187}));
  EXPECT_EQ(window.rect("content").y, 9);
  // "late" comes after the element that names it, so the anchor has no effect and "early" stays at
  // the origin.
  EXPECT_EQ(window.rect("early").origin(), Point{});
}

TEST(Layout, AnAnchorIsFoundWhereScrollingAndStickinessPutIt) {
  auto window = showing([] {
    return column(column(box("header").sticky(), box("item", 10, 90)), box("rest", 10, 900))
        .key("view")
        .scroll_y();
  });
  // Planting the offset in a map of its own lets one committed tree be asked about several scroll
  // positions without another commit.
  const auto top_at = [&](double offset, std::string_view name) {
    NodeMap<ScrollState> scrolls;
    scrolls[window.node("view").id].y.offset = offset;
    return Placement{window.tree(), scrolls, {400, 300}}.anchored_target(window.index(name)).y;
  };
  // The item lies under the 10 tall header, so its top is 10 - 50 = -40.
  EXPECT_EQ(top_at(50, "item"), -40);
  EXPECT_EQ(top_at(50, "header"), 0);
  // The header sticks only as far as its own parent reaches. That column is 100 tall and ends at
  // 100 - 95 = 5, so the 10 tall header is pushed up to -5.
  EXPECT_EQ(top_at(95, "header"), -5);
}

// Rebuilds the visible string from the elision's byte offsets: the text before `start`, an
// ellipsis, and the text from `end` on. A node without an elision shows its text whole.
std::string shown(const Node& node) {
  const std::string text(node.text->content.view());
  return node.elision ? text.substr(0, node.elision->start) + "…" + text.substr(node.elision->end)
                      : text;
}

// Measured with the default style at scale 1, as the windows below lay their text out, so a width
// taken from an expected cut is just enough for it.
float width_of(std::string_view text) {
  return text::TextSystem().layout_rich(text, {}, {}, 1)->width();
}

TEST(Text, IsCutWhereItAsksAndOnlyWhenItMust) {
  const struct {
    const char *text, *cut;
    el::ElideAt at;
  } cases[] = {{"abcdefgh", "abc…gh", el::ElideAt::Middle},
               {"abcdefgh", "…efgh", el::ElideAt::Start},
               {"ab  cdefgh", "ab…", el::ElideAt::End},
               {"abcdefgh", "abcdefgh", el::ElideAt::End},
               {"e\u0301e\u0301e\u0301e\u0301", "e\u0301…", el::ElideAt::End}};
  // The box is made exactly as wide as the expected result. The uncut case shows that a text which
  // just fits gets no ellipsis, and the last one that a combining accent stays with its letter.
  for (const auto& [text, cut, at] : cases) {
    const float width = width_of(cut);
    auto window = showing([&] { return column(el::text(text).key("t").elide(at).w(width)); });
    EXPECT_EQ(shown(window.node("t")), cut);
  }
}

// A view that runs again builds a new text; the committed layout serves it while it measures the
// same in the same width.
TEST(Text, KeepsItsLayoutOnlyWhileItsTextAndWidthHold) {
  Harness<App> window([](const App& app) {
    return column(el::text(app.step < 3 ? "abcdefgh" : "abcdefghij")
                      .key("t")
                      .elide(el::ElideAt::Middle)
                      .w(app.width));
  });
  window.update([](App& app) { app.width = width_of("abc…gh"); });
  const auto cut = window.node("t").layout;
  EXPECT_EQ(shown(window.node("t")), "abc…gh");

  // The view runs again and builds an equal text in an unchanged width, so the committed layout is
  // expected back.
  window.update([](App& app) { app.step = 1; });
  EXPECT_EQ(window.node("t").layout, cut);
  window.update([](App& app) { app.width = width_of("ab…h"); });
  EXPECT_EQ(shown(window.node("t")), "ab…h");
  window.update([](App& app) { app.step = 3; });
  // The new text ends in "j" where the old one ended in "h", which shows that the cut was made
  // afresh. Whether the narrow "i" also fits depends on the font, so the pattern allows both.
  EXPECT_THAT(shown(window.node("t")), testing::MatchesRegex("ab…i?j"));
}

// Each keystroke lays the whole text out again; the layout it replaced must not stay cached.
TEST(Text, AnEditLetsGoOfTheLayoutItReplaced) {
  // The first three texts each extend the one before, as typing does, while the last shares no
  // such beginning. The list is declared before the window because the view refers to it.
  const std::vector<std::string> steps = {"The quick brown fox", "The quick brown fox jumps",
                                          "The quick brown fox jumps over", "Something else"};
  Harness<App> window([&](const App& app) {
    return column(el::text("Left as it is").key("same"), el::text(steps[app.step]).key("edited"));
  });
  const auto layouts = [&] { return window.part<text::TextSystem>().cache_stats().layouts; };
  const std::size_t first = layouts();
  for (int step = 1; step < 3; ++step) {
    window.update([step](App& app) { app.step = step; });
    EXPECT_EQ(layouts(), first) << steps[step];
  }
  // A text that is no edit of the one before keeps it until it ages out.
  window.update([](App& app) { app.step = 3; });
  // The replaced layout and the new one are both cached now, hence one more.
  EXPECT_EQ(layouts(), first + 1);
  EXPECT_EQ(shown(window.node("same")), "Left as it is");
}

TEST(Text, ALineLimitEndsTheLastLineWithAnEllipsis) {
  auto window = showing([] {
    const auto limited = [](const char* key, const char* text) {
      return el::text(text).key(key).font({.line_height = 20}).max_lines(2).w(70);
    };
    return column(limited("long", "one two three four five six seven"),
                  limited("short", "one two three"), limited("empty", ""));
  });
  EXPECT_EQ(window.rect("long").height, 40);
  EXPECT_EQ(window.node("long").layout->lines().size(), 2);
  EXPECT_THAT(shown(window.node("long")), testing::MatchesRegex("one two three .*…"));
  EXPECT_FALSE(window.node("short").elision);
  EXPECT_EQ(window.rect("empty").height, 20);
}

// Sizes from 9 to 14.9 px at five scales give many fractional widths. Wrapping is allowed, so a
// measured width rounded down too far would break "two words" at its space. The root is skipped
// below because it has no text layout.
TEST(Text, NeverWrapsInTheWidthItWasMeasuredToHave) {
  for (float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f}) {
    auto window = showing(
        [] {
          El list = column().items_start();
          for (int size = 90; size < 150; ++size) {
            list.child(el::text("two words").wrap().px(0.1f * size).font({.size = 0.1f * size}));
          }
          return list;
        },
        {.viewport = {400, 300}, .scale = scale});
    for (const Node& node : window.tree().nodes().subspan(1))
      ASSERT_EQ(node.layout->lines().size(), 1);
  }
}

// The ellipsis takes 3 bytes where the cut hid 5, so offsets after the cut move back by 2: 9
// becomes 7. A range that starts inside the cut begins after the ellipsis, at 6, and one that ends
// inside it takes the ellipsis in. A range of exactly the hidden bytes comes out empty, at 6.
TEST(Text, RangesFollowTheCut) {
  const Elision cut{3, 8};
  using Range = std::pair<std::uint32_t, std::uint32_t>;
  const std::pair<Range, Range> cases[] = {{{0, 3}, {0, 3}}, {{0, 10}, {0, 8}}, {{3, 9}, {3, 7}},
                                           {{4, 9}, {6, 7}}, {{1, 5}, {1, 6}},  {{3, 8}, {6, 6}},
                                           {{8, 10}, {6, 8}}};
  for (const auto& [range, mapped] : cases)
    EXPECT_EQ(elided_range(cut, range.first, range.second), mapped);
}

TEST(Text, ASingleLineInputScrollsOnlyToKeepItsCaretVisible) {
  edit::TextEdit edit("a line that is much too long");
  edit.focused = true;
  const auto layout = text::TextSystem().layout_rich(edit.text(), {}, {}, 2);
  // Holds the scroll position between calls. Without it the second call could not tell that the
  // caret is still in view and that nothing needs to move.
  std::unordered_map<KeyPath, float> scrolls;
  const auto scroll = [&] {
    return single_line_scroll(scrolls, KeyPath("in"), edit, edit.text(), *layout, 2, 100);
  };
  const float at_end = scroll();
  // With the caret at the end, the 100 wide field has to show the text's full width and 3 more.
  EXPECT_NEAR(at_end, layout->width() + 3 - 100, 0.01);
  edit.set_caret(edit.text().size() - 2);
  EXPECT_EQ(scroll(), at_end);
  edit.set_caret(0);
  EXPECT_EQ(scroll(), 0);
}

// EXPECT_DEATH runs the statement in a child process, so the failed check does not end the test
// run.
TEST(Text, ALiveTextMustBePlain) {
  EXPECT_DEATH(showing([] { return el::live_text(live::LiveText("x")).wrap(); }),
               "live_text requires plain single-line text");
}

// "copy" takes its width from the layout of "source", which a view can know only from a layout
// already made. In the run after the change it still reads 50, and the layout then gives 80, so a
// second run is needed. With nothing changed, one run confirms what was read.
TEST(LayoutReads, AViewRunsAgainUntilWhatItReadHolds) {
  Harness<App> window([](const App& app, Cx& cx) {
    return column(box("source", app.width),
                  box("copy", cx.layout_size("source").value_or(Size{}).width));
  });
  EXPECT_EQ(window.rect("copy").width, 50);
  window.take_view_calls();

  window.update([](App& app) { app.width = 80; });
  EXPECT_EQ(window.rect("copy").width, 80);
  EXPECT_EQ(window.take_view_calls(), 2);
  window.update([](App&) {});
  EXPECT_EQ(window.take_view_calls(), 1);
}

// Each run asks for one more than the width it read, so the read can never hold. The commit stops
// after three runs, and settling also has to come to an end.
TEST(LayoutReads, AViewThatFeedsOnItselfIsGivenUpOn) {
  Harness<App> window([](const App&, Cx& cx) {
    return row(box("self", cx.layout("self").value_or(Rect{}).width + 1));
  });
  window.settle();
  window.take_view_calls();
  window.plant<Committer>().recommit(window.plant<CommitBudget>().between_steps());
  EXPECT_EQ(window.take_view_calls(), 3);
  EXPECT_LT(window.settle(), 10);
}

// "item" lies 100 down and makes itself 1 + y wide. A plain layout read ignores the scroll offset
// and gives 101; a read in window coordinates follows it: 1 + 100 - 30 = 71.
TEST(LayoutReads, ScrollingMovesOnlyWindowReads) {
  for (bool in_window : {false, true}) {
    Harness<App> window([=](const App&, Cx& cx) {
      const auto item = in_window ? cx.layout_in_window("item") : cx.layout("item");
      return column(box("pad", 10, 100), box("item", 1 + item.value_or(Rect{}).y, 900))
          .key("view")
          .scroll_y();
    });
    window.settle();
    window.plant_scroll("view").y.offset = 30;
    window.frame();
    EXPECT_EQ(window.rect("item").width, in_window ? 71 : 101);
  }
}

// Each step is 0.3, too small to report alone. The width is compared with the last one reported
// rather than the last one seen, so at 50.6 the drift from 50 is 0.6 and is reported.
TEST(LayoutReads, SmallDriftsAddUpToOneReport) {
  Harness<App> window([](const App& app) {
    return row(box("b", app.width).on_layout([](App& a, Rect rect) { a.reports.push_back(rect); }));
  });
  for (float width : {50.0f, 50.3f, 50.6f}) {
    window.update([=](App& app) { app.width = width; });
    window.settle();
  }
  EXPECT_THAT(window.state.reports, ElementsAre(Rect{0, 0, 50, 10}, Rect{0, 0, 50.6f, 10}));
}

// `model` names the App field that receives the edits; it has to be the field that `edit` was read
// from.
El input(const edit::TextEdit& edit, edit::TextEdit App::* model) {
  return el::text_input(edit, {}).w(100).on_edit(model);
}

// A key in an input names the edit it made, so that the layout it replaced goes without a
// comparison of the texts; a text put in whole is no edit of the one before, and keeps it.
TEST(Text, AKeyInAnInputLetsGoOfTheLayoutItReplaced) {
  Harness<App> window([](const App& app) { return column(input(app.first, &App::first)); });
  window.update([](App& app) { app.first.replace_text("The quick brown fox"); });
  const auto layouts = [&] { return window.part<text::TextSystem>().cache_stats().layouts; };
  const std::size_t first = layouts();
  for (const char* typed : {" jumps", " over", " the"}) {
    window.update([typed](App& app) { app.first.insert(typed); });
    // A nonzero `after` shows that the insertion was recorded as an edit, so the steady count
    // below is tested on the path this test is about.
    ASSERT_NE(window.state.first.revision().after, 0u);
    EXPECT_EQ(layouts(), first) << typed;
  }
  window.update([](App& app) { app.first.replace_text("Something else"); });
  EXPECT_GT(layouts(), first);
}

// In step 1 "first" is gone from the tree, but its model still says focused, as nothing on screen
// is left to update it. When the input returns, that old flag must not count as a new request:
// "second" keeps the focus and the flag is cleared.
TEST(CommitFocus, AnInputThatAsksGetsTheFocusButNotByComingBack) {
  Harness<App> window([](const App& app) {
    El root = column(input(app.second, &App::second).key("second"));
    if (app.step == 0) root.child(input(app.first, &App::first).key("first"));
    return root;
  });
  window.update([](App& app) { app.first.focused = true; });
  EXPECT_EQ(window.focused(), "first");

  window.update([](App& app) { app.step = 1, app.second.focused = true; });
  EXPECT_EQ(window.focused(), "second");
  ASSERT_TRUE(window.state.first.focused);
  window.update([](App& app) { app.step = 0; });
  EXPECT_EQ(window.focused(), "second");
  EXPECT_FALSE(window.state.first.focused);
}

// Closing the sheet takes the focused "ok" away, and focus_return sends the focus to "list". There
// the selected "two" wins over "one", which comes first. At opacity 0 the list cannot hold the
// focus, and nothing has it.
TEST(CommitFocus, ReturnsToTheSelectedItemOfTheNamedElementAndLeavesWhatIsHidden) {
  Harness<App> window([](const App& app) {
    El root = column(row(box("one").focusable(), box("two").focusable().focus_selected(true))
                         .key("list")
                         .opacity(app.step == 2 ? 0 : 1));
    if (app.step == 0) root.child(row(box("ok").focusable()).key("sheet").focus_return("list"));
    return root;
  });
  window.focus("ok");
  window.update([](App& app) { app.step = 1; });
  EXPECT_EQ(window.focused(), "two");
  window.update([](App& app) { app.step = 2; });
  EXPECT_EQ(window.focused(), "");
}

// The focus comes back to what the named element shows, a list or grid, before its buttons and
// before a text field, which takes it only where nothing else could: keys pressed next were meant
// for the content.
TEST(CommitFocus, ReturnsToTheContentRatherThanAFieldOrButtonBeforeIt) {
  // Odd steps close the sheet, and the grid exists only before step 2. The first closing thus
  // finds a field, a button and a grid; the second finds the field and the button, and picks the
  // button although the field comes first.
  Harness<App> window([](const App& app) {
    El list = row(input(app.first, &App::first).key("filter"), box("insert").focusable());
    if (app.step < 2) list.child(box("grid").focusable().role("grid"));
    El root = column(std::move(list).key("list"));
    if (app.step % 2 == 0) root.child(row(box("ok").focusable()).key("sheet").focus_return("list"));
    return root;
  });
  window.focus("ok");
  window.update([](App& app) { app.step = 1; });
  EXPECT_EQ(window.focused(), "grid");
  EXPECT_FALSE(window.state.first.focused);

  window.update([](App& app) { app.step = 2; });
  window.focus("ok");
  window.update([](App& app) { app.step = 3; });
  EXPECT_EQ(window.focused(), "insert");
}

/// Fills the scene by hand, so that one node can be missing from it.
void present_all_but(test::Window& window, std::string_view key) {
  // The assignment empties the window's own scene in place, and the reference then fills that same
  // scene. Nodes entered by earlier commits would otherwise still be there, the left-out one among
  // them.
  auto& scene = window.plant<weft_motion::Scene>() = {};
  for (const Node& node : window.tree().nodes()) {
    if (node.key() != key) scene.insert_delayed(node.id, {.frame = node.rect}, false);
  }
  scene.frame();
}

// The password stays out of the list even though its model is marked as revealed, and the secret
// token loses both its text and its link. "hidden" is absent because the scene does not have it.
TEST(Elements, ListLinksAndHighlightsAndNeverASecret) {
  App app;
  app.first = edit::TextEdit("hunter2").secure();
  app.first.revealed = true;
  Harness<App> window(
      [](const App& state) {
        return column(box("hidden"), input(state.first, &App::first).key("password"),
                      el::text("token").key("token").secret(true).links(
                          {{.start = 0, .end = 5, .target = "token"}}),
                      el::text("see the docs")
                          .key("note")
                          .uppercase()
                          .focusable()
                          .links({{.start = 8, .end = 12, .target = "https://docs"}})
                          .highlights({{.start = 0, .end = 3, .key = "hit"}}),
                      el::text("a long cell value")
                          .key("cut")
                          .truncate()
                          .w(30)
                          .help("all")
                          .help_if_elided(),
                      el::text("fits").key("whole").truncate().help("all").help_if_elided())
            .key("app");
      },
      app);
  present_all_but(window, "hidden");

  const auto list = window.part<ElementList>().elements();
  std::vector<std::string> texts;
  for (const ElementInfo& info : list) texts.push_back(info.path + "=" + info.text.value_or(""));
  // Links and marks follow all the nodes, as entries of their own with the part of the text they
  // cover. The note appears in its source spelling despite uppercase().
  ASSERT_THAT(texts, ElementsAre("app=", "app/password=", "app/token=", "app/note=see the docs",
                                 "app/cut=a long cell value", "app/whole=fits",
                                 "app/note#link-0=docs", "app/note#mark-0=see"));
  // Entry 6 is the link and entry 3 the note it belongs to; the link takes the focus in place of
  // the note's text.
  EXPECT_TRUE(list[6].parent == 3 && list[6].focusable && !list[3].focusable);
  EXPECT_GT(list[6].rect.x, list[7].rect.right());
  // At a width of 30 "cut" is elided and offers its help, while "whole" fits and offers none.
  EXPECT_TRUE(list[4].help && !list[5].help);

  const Inspector& inspector = window.part<Inspector>();
  EXPECT_EQ(inspector.find("app/cut"), list[4].rect.center());
  EXPECT_EQ(inspector.find("https://docs"), list[6].rect.center());
  EXPECT_EQ(inspector.find("note/hit"), list[7].rect.center());
  // A path may be shortened to its last parts, but only at a slash: "pp/cut" begins in the middle
  // of "app".
  EXPECT_EQ(inspector.find("pp/cut"), std::nullopt);
}

// Each of the four shadows that animate moves what is drawn while its geometry springs.
TEST(Elements, AnElementMovesWhileAnyOfItsShadowsSprings) {
  // Only one layer's blur changes in each round, so movement can come from no other shadow.
  for (std::size_t layer = 0; layer < 4; ++layer) {
    SCOPED_TRACE(layer);
    Harness<App> window([layer](const App& state) {
      std::vector<el::Shadow> shadows(4, {.y = 2, .blur = 4, .color = color::kBlack});
      if (state.step == 1) shadows[layer].blur = 24;
      return column(box("card", 80, 40).fill(color::kWhite).box_shadows(shadows)).key("app");
    });
    window.settle();
    const auto moving = [&] {
      const auto list = window.part<ElementList>().elements();
      const auto card = std::ranges::find(list, "app/card", &ElementInfo::path);
      return card != list.end() && card->moving;
    };
    EXPECT_FALSE(moving());
    window.update([](App& state) { state.step = 1; });
    EXPECT_TRUE(moving());
    window.settle();
    EXPECT_FALSE(moving());
  }
}

TEST(Elements, PicksFindTheTopmostPaintedElement) {
  auto window = showing([] {
    return row(box("under", 50, 50).fill(color::kWhite), box("ghost", 50, 50).absolute(0, 0))
        .key("app")
        .fill({0.2f, 0.2f, 0.2f, 0.6f});
  });
  const auto pick = [&](el::PickRead read) {
    // The starting value tells a callback that did not run from one that found nothing, which
    // gives an empty path. The callback writes to this local, so the pick has to be answered
    // before the function returns.
    std::string path = "unanswered";
    read.callback = [&](App&, const std::optional<el::Picked>& picked) {
      path = picked ? picked->path : "";
    };
    window.plant<PaintRecords>().inherited[window.index("ghost")].opacity = 0;
    window.update([&](App&, el::Tx& tx) { tx.pick(read); });
    return path;
  };
  // "ghost" lies on top but has an opacity of 0, so a plain pick passes through it to "under";
  // `any` accepts it all the same.
  EXPECT_EQ(pick({.point = {5, 5}}), "app/under");
  EXPECT_EQ(pick({.point = {5, 5}, .any = true}), "app/ghost");
  // x 70 is outside the 50 wide "under", and the fill of "app" there does not count because the
  // pick is confined to "under".
  EXPECT_EQ(pick({.point = {70, 5}, .within = "under"}), "");
  EXPECT_EQ(window.part<Inspector>().backdrop_dark(), true);
  EXPECT_THAT(window.part<Inspector>().blank_leaves(), ElementsAre("app/ghost"));
}

// The last argument of report() is the time in seconds. A commit that takes exactly its budget
// gives no line.
TEST(Budget, AtMostOneLineASecondCountsTheOthers) {
  PhaseTimes phases;
  phases[FramePhase::View] = phases[FramePhase::Text] = 4;
  phases[FramePhase::Layout] = 9;
  const auto why = CommitWhy().add(CommitReason::Input).add(CommitReason::Dirty);
  BudgetReporter reporter;
  EXPECT_FALSE(reporter.report(12.5, 12.5, phases, why, 0));
  // Text is part of layout, so layout's own share is 9 - 4 = 5 ms. That is more than the 4 ms of
  // view or of text, and 25% of the 20 ms.
  EXPECT_EQ(reporter.report(20, 12.5, phases, why, 1),
            "weft: commit took 20.0 ms, over WEFT_COMMIT_BUDGET_MS=12.5: view 4.0, layout 9.0 "
            "(text 4.0), apply 0.0 ms; most in layout (25%); committed for input, dirty");
  // Half a second after the last line this one is held back and counted. At 2.2 more than a second
  // has passed, so the next line appears and mentions the one left out.
  EXPECT_FALSE(reporter.report(20, 12.5, phases, why, 1.5));
  EXPECT_THAT(*reporter.report(20, 12.5, {}, {}, 2.2),
              testing::EndsWith("apply 0.0 ms (1 more over budget since the last line)"));
}

}  // namespace
}  // namespace weft::runtime
