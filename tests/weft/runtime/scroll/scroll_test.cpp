/*
 * Checks scrolling from the outside: sticky headers, anchored popovers, rows held still while
 * others change height, pinning to the end, reveals and virtual rows. Each test builds its view
 * from App, mostly inside the element keyed "pane", and acts through ScrollWindow, which sends
 * wheels and reveals and steps frames. The results are read from drawn boxes and from the pane's
 * offset, so the expected numbers follow from the block heights and the window's 400 by 300.
 */
#include <gmock/gmock.h>

#include "weft/runtime/harness/harness.h"
#include "weft/runtime/host_event.h"
#include "weft/runtime/scroll/reveal_targets.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;

struct App {
  bool open = false;
  std::size_t rows = 20;
  // The number in the key of the first row: raising it gives every row a new key, lowering it
  // while adding rows puts new ones above the old.
  std::size_t first_row = 0;
  std::vector<std::pair<std::size_t, std::size_t>> visible{};
};

El block(std::string key, float height) {
  return el::column().key(std::move(key)).h(height).fill(color::kWhite);
}

El pane(El content) {
  return el::column(std::move(content)).key("pane").scroll_y();
}

/// 400 by 300.
struct ScrollWindow : Harness<App> {
  using Harness::Harness;

  double offset() { return scroll("pane").y.offset; }
  // Positive points scroll down, hence the minus. It returns at rest, so offsets read afterwards
  // are final.
  void wheel(float points) {
    runtime.handle(host_event::Wheel{{.delta = {0, -points}, .point = {10, 10}}});
    frame();
    settle();
  }
  void reveal(el::ScrollReveal request) {
    update([&](App&, Tx& tx) { tx.reveal(request); });
  }
  /// Checks that the element is drawn at `top` in every frame until the window rests.
  void expect_still(std::string_view name, float top) {
    // The first check comes before any frame, so a jump made by the commit itself is caught too.
    // The limit of 600 frames ends a motion that never rests, and the tolerance tightens from 1 to
    // 0.01 once it has.
    int frames = 0;
    do {
      ASSERT_NEAR(box(name).y, top, 1) << "frame " << frames;
      ASSERT_LT(++frames, 600);
    } while (frame());
    EXPECT_NEAR(box(name).y, top, 0.01);
  }
};

TEST(Sticky, AHeaderSticksAndHandsOverToTheNext) {
  ScrollWindow window([](const App&) {
    El sections = el::column();
    for (std::string name : {"a", "b", "c"}) {
      sections.child(el::column(block(name, 30).sticky(), block(name + "-body", 270)));
    }
    return pane(std::move(sections));
  });
  // The wheels add up to 100, 280 and 400, over sections of 300. At 280 the second header is at 20
  // and pushes the first, 30 high, up to -10. At 400 the first section ends at -100, so its header
  // lies at -130 while the second sticks at 0.
  const struct {
    float scroll, a, b;
  } steps[] = {{100, 0, 200}, {180, -10, 20}, {120, -130, 0}};
  for (const auto& step : steps) {
    window.wheel(step.scroll);
    EXPECT_EQ(window.box("a").y, step.a);
    EXPECT_EQ(window.box("b").y, step.b);
  }
  window.reveal({"b"});
  EXPECT_EQ(window.offset(), 400) << "a stuck header is in view already";
}

TEST(Anchors, APopoverFlipsAndClampsInACorner) {
  ScrollWindow window([](const App& app) {
    return el::row(
        el::row().key("button").absolute(app.open ? 378 : 10, app.open ? 270 : 10).size(20, 20),
        block("popover", 80).w(100).anchored("button", el::Side::Below, el::Align::Start, 4));
  });
  // Below the button means 10 + 20 + 4 = 34.
  EXPECT_EQ(window.box("popover").origin(), (Point{10, 34}));
  window.update([](App& app) { app.open = true; });
  window.settle();
  // Below would begin at 294 and overflow the 300, so the popover goes above: 270 - 4 - 80 = 186.
  // Its left edge of 378 would end at 478, so it moves to 292, which leaves 8 free at the right.
  EXPECT_EQ(window.box("popover").origin(), (Point{292, 186}));
}

/// Rows of 50, of which the third grows by 200 when it is open.
El rows(const App& app, bool growing) {
  El list = el::column().key("list");
  if (growing) list.growth();
  for (std::size_t row = 0; row < app.rows; ++row) {
    list.child(block(std::to_string(row), row == 2 && app.open ? 250 : 50));
  }
  return list;
}

TEST(Holds, AKeptRowStaysStillWhileOneAboveItExpandsAndCollapses) {
  for (bool growing : {false, true}) {
    SCOPED_TRACE(growing);
    ScrollWindow window([=](const App& app) { return pane(rows(app, growing)); });
    window.wheel(80);
    for (bool open : {true, false}) {
      window.update([=](App& app, Tx& tx) {
        app.open = open;
        tx.keep("5");
      });
      // Row 5 starts at 250 and is seen at 170 after the wheel of 80. Opening row 2 puts 200 above
      // it, which the offset has to take up, from 80 to 280, in step with the growth.
      window.expect_still("5", 170);
      EXPECT_NEAR(window.offset(), open ? 280 : 80, 0.5);
    }
    EXPECT_TRUE(window.part<ScrollHolds>().keeps.empty());
  }
}

TEST(Holds, EndWhenTheUserScrolls) {
  ScrollWindow window([](const App& app) { return pane(rows(app, true)); });
  window.update([](App& app, Tx& tx) {
    app.open = true;
    tx.keep("5");
  });
  window.run_for(0.05);
  const double offset = window.offset();
  // The growth must be caught halfway: a hold that had finished would have reached 200.
  ASSERT_THAT(offset, testing::AllOf(testing::Gt(0), testing::Lt(190)));
  window.wheel(1);
  // The list goes on growing while the wheel settles, yet only the wheel's own point is added, so
  // the hold is gone.
  EXPECT_EQ(window.offset(), offset + 1);
}

TEST(Holds, AnAnchoringViewportKeepsItsFirstVisibleRowUnlessItIsAtTheTop) {
  // At 170 the first visible row is the fourth, from 150 to 200. The third opens out of sight
  // above it, so the offset gains 200.
  for (const auto& [before, after] : {std::pair(0.0f, 0), {170.0f, 370}}) {
    ScrollWindow window([](const App& app) { return pane(rows(app, false)).scroll_anchoring(); });
    window.wheel(before);
    window.frame();
    window.update([](App& app) { app.open = true; });
    window.settle();
    EXPECT_EQ(window.box("list").y, -after);
  }
}

TEST(Holds, ASectionFoldsUpUnderItsStuckHeader) {
  ScrollWindow window([](const App& app) {
    const auto section = [](std::string name, bool open) {
      // The section named "list" starts open and folds when the app opens; only its body comes and
      // goes, its header stays.
      El row = el::column(block(name + "-head", 30).sticky()).key(name).row_growth({{0.3f, 0}});
      return open ? row.child(block("body", 400)) : std::move(row);
    };
    // The second name begins with the first, and must not count as lying inside it.
    return pane(el::column(block("top", 60), section("list", !app.open), section("list2", true),
                           block("rest", 600))
                    .growth());
  });
  window.wheel(100);
  window.update([](App& app, Tx& tx) {
    app.open = true;
    tx.keep("list-head");
  });
  // The header's own place is at 60, below the top block. With the body gone it could not stay
  // stuck at an offset of 100, so the offset falls to 60, and the next section follows at 30.
  EXPECT_NEAR(window.offset(), 60, 0.02);
  window.expect_still("list-head", 0);
  EXPECT_NEAR(window.offset(), 60, 0.02);
  EXPECT_EQ(window.box("list2").y, 30);
}

TEST(StickToBottom, PinsWithinHalfAPointOfTheEnd) {
  for (const auto& [short_by, pins] : {std::pair(0.4f, true), {0.6f, false}}) {
    ScrollWindow window([](const App& app) { return pane(rows(app, true)).stick_to_bottom(); });
    window.settle();
    EXPECT_EQ(window.offset(), 700);
    window.wheel(-100);
    // The end is 1000 - 300 = 700, so this stops at 699.6 or 699.4. Two more rows move the end to
    // 800, which only the pinned pane follows.
    window.wheel(100 - short_by);
    EXPECT_EQ(window.scroll("pane").pinned, pins);
    window.update([](App& app) { app.rows = 22; });
    window.settle();
    EXPECT_NEAR(window.offset(), pins ? 800 : 699.4, 0.01);
  }
}

TEST(Reveal, ScrollsAsLittleAsShowsTheTarget) {
  const struct {
    Stretch target;
    bool center;
    double offset;
  } cases[] = {
      {{600, 50}, false, 500},  {{505, 50}, false, 495},   {{900, 50}, false, 660},
      {{900, 290}, false, 895}, {{900, 400}, false, 1000}, {{450, 400}, false, 500},
      {{700, 100}, true, 600},  {{1950, 50}, true, 1700},  {{0, 50}, true, 0},
  };
  const RevealView view{.offset = 500, .extent = 300, .end = 1700, .margin = 10};
  for (const auto& each : cases) {
    EXPECT_EQ(view.offset_showing(each.target, each.center), each.offset) << each.target.start;
  }
}

/// Rows of 24 that are estimated at 20, below a header that sticks.
El table(const App& app) {
  const el::RowSource source{
      .count = app.rows,
      .key = [](const App& state,
                std::size_t row) { return "r" + std::to_string(state.first_row + row); },
      .build =
          [](const App&, std::size_t) {
            // The cell spans 700 to 800, out of a window 400 wide until the pane is scrolled
            // sideways.
            return el::row(el::row().w(700), block("cell", 24).w(100)).h(24);
          }};
  return el::column(block("head", 40).sticky(),
                    el::column()
                        .key("rows")
                        .virtualize(20)
                        .growth()
                        .virtual_rows(source)
                        .w(800)
                        .on_visible_rows([](App& state, std::size_t first, std::size_t end) {
                          state.visible.emplace_back(first, end);
                          return false;
                        }))
      .key("pane")
      .scroll_both();
}

TEST(Reveal, MountsAFarRowAndKeepsItClearOfStuckHeaders) {
  ScrollWindow window(table, {.rows = 100'000});
  ASSERT_FALSE(window.has("r50000"));
  window.reveal({"rows/r50000"});
  // Coming from above, the row stops at the lower edge: 300 - 24 = 276.
  window.expect_still("r50000", 276);
  window.reveal({.key = "r700", .scope = "pane"});
  EXPECT_THAT(window.box("r700").y, testing::AllOf(testing::Ge(40), testing::Le(276)));
  window.expect_still("r700", window.box("r700").y);
  window.reveal({"r695"});
  // Coming from below, it stops under the stuck header, which is 40 high.
  window.expect_still("r695", 40);
  window.reveal({.key = "r9000/cell", .center = true});
  // The middle is taken of what the header leaves free, 40 to 300: 170 - 12 = 158.
  window.expect_still("r9000", 158);
  EXPECT_EQ(window.box("r9000/cell").right(), 400);
  // Of 100,000 rows only those near the view may be mounted.
  EXPECT_LT(window.tree().size(), 400U);

  const double offset = window.offset();
  window.reveal({"nothing"});
  window.reveal({.key = "r5", .scope = "elsewhere"});
  EXPECT_EQ(window.offset(), offset);
}

TEST(Reveal, GlidesOverTheLastTwoViewportsOnly) {
  ScrollWindow window(table, {.rows = 100'000});
  window.reveal({.key = "r50000", .smooth = true});
  ASSERT_TRUE(window.scroll("pane").y.gliding);
  // Read after the commit has already jumped close to the row, so the difference below is the part
  // that glides.
  const double start = window.offset();
  EXPECT_GT(window.settle(), 10);
  EXPECT_EQ(window.box("r50000").bottom(), 300);
  EXPECT_THAT(window.offset() - start, testing::AllOf(testing::Gt(400), testing::Lt(900)));
}

TEST(Reveal, KeepsAGrowingRowInView) {
  ScrollWindow window([](const App& app) { return pane(rows(app, true)); });
  window.update([](App& app, Tx& tx) {
    app.open = true;
    tx.reveal("2");
  });
  while (window.frame()) ASSERT_LE(window.box("2").bottom(), 301);
  // The opened row reaches from 100 to 350, so showing its end takes an offset of 50.
  EXPECT_NEAR(window.offset(), 50, 0.5);
}

TEST(VirtualWindows, FollowTheWheelAndReportEachRangeOnce) {
  ScrollWindow window(table, {.rows = 100'000});
  window.settle();
  using Range = std::pair<std::size_t, std::size_t>;
  // Taking the list out empties it, so the next check sees only reports made by the small wheel.
  EXPECT_THAT(std::exchange(window.state.visible, {}), testing::ElementsAre(Range(0, 13)));
  window.wheel(1);
  EXPECT_THAT(window.state.visible, testing::IsEmpty());

  window.wheel(500'000);
  const auto [first, end] = window.state.visible.back();
  // The wheel passes 20,833 rows at their real height of 24, or 25,000 at the estimate of 20, so
  // the bound holds either way.
  EXPECT_GT(first, 20'000U);
  EXPECT_LE(window.box("r" + std::to_string(first)).y, 0);
  EXPECT_GE(window.box("r" + std::to_string(end - 1)).bottom(), 300);
}

TEST(VirtualWindows, AKeptRowIsFoundAgainAfterItWasUnmounted) {
  ScrollWindow window(table, {.rows = 1000, .first_row = 5000});
  const float top = window.box("r5003").y;
  window.update([](App& app, Tx& tx) {
    // The rows become r0 to r5999, which moves r5003 from index 3 to index 5003, far outside what
    // was mounted.
    app.rows += std::exchange(app.first_row, 0);
    tx.keep("r5003/cell");
  });
  window.settle();
  ASSERT_TRUE(window.has("r5003"));
  EXPECT_NEAR(window.box("r5003").y, top, 0.5);
}

// Rows that a new set of keys mounts below the view are there at once, with nothing of their
// entrance left to play when the wheel brings them in; those in view enter as they asked.
TEST(VirtualWindows, RowsThatEnterOutOfSightArePresentAtOnce) {
  const weft_motion::Transition rise{.enter_spring = {0.3f, 0}, .enter_pose = {.opacity = 0}};
  ScrollWindow window(
      [&](const App& app) {
        const el::RowSource source{
            .count = app.rows,
            .key = [](const App& state,
                      std::size_t row) { return "r" + std::to_string(state.first_row + row); },
            .build =
                [&](const App&, std::size_t) {
                  return el::column().h(24).fill(color::kWhite).transition(rise);
                }};
        return pane(el::column().key("rows").virtualize(24).growth().virtual_rows(source));
      },
      {.rows = 1000});
  window.settle();
  // All keys change at once, so every mounted row counts as new.
  window.update([](App& app) { app.first_row = 5000; });

  auto& scene = window.part<weft_motion::Scene>();
  const auto phase = [&](std::size_t row) {
    return scene.phase(window.node("r" + std::to_string(5000 + row)).id);
  };
  ASSERT_TRUE(window.has("r5014")) << "the window reaches below the view";
  EXPECT_EQ(phase(0), weft_motion::Phase::Entering);
  // Rows are 24 high: row 12 spans 288 to 312 and crosses the lower edge at 300, while row 14
  // starts at 336.
  EXPECT_EQ(phase(12), weft_motion::Phase::Entering) << "partly in view";
  EXPECT_EQ(phase(14), weft_motion::Phase::Present);
  for (const auto& [path, list] : window.part<ScrollModel>().lists) {
    EXPECT_TRUE(list.rows.entered.empty()) << path.view();
  }

  window.runtime.handle(host_event::Wheel{{.delta = {0, -100}, .point = {10, 10}}});
  // Stops at the first frame that shows the row, before an entrance could have had time to play
  // out.
  for (int frame = 0; frame < 60 && window.box("r5014").y >= 300; ++frame) window.frame();
  ASSERT_LT(window.box("r5014").y, 300);
  EXPECT_EQ(window.part<PaintRecords>().inherited[window.index("r5014")].opacity, 1);
}

}  // namespace
}  // namespace weft::runtime::test
