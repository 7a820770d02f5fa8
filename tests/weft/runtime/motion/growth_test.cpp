/*
 * Checks how the rows of a growing stack take new heights over time, and how scroll offsets follow
 * the content that changes with them. Most tests use one list view inside a viewport 100 points
 * high: an update changes the rows, frames move the growth tracks, and the drawn boxes and the
 * scroll state are read back. A row's drawn height comes from its track in MotionState, which can
 * outlive the row's node while the gap closes.
 */
#include <gmock/gmock.h>

#include "weft/el/tx.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/scroll/motion_tracks.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/motion_state.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using el::El;
using weft_motion::GrowTrack;
using weft_motion::Scene;

constexpr Color kGrey{0.5f, 0.5f, 0.5f, 1};

struct Row {
  std::string key;
  float height = 20;
};

struct List {
  std::vector<Row> rows;
  float width = 200;
  float gap = 0;
  bool sticks = false;
  bool reduced = false;
  bool is_virtual = false;
};

// Keys count up from `first`, so numbered(500, 1000) gives the rows 1000 to 1499, each with the
// default height of 20.
std::vector<Row> numbered(int count, int first = 0) {
  std::vector<Row> rows;
  for (int number = first; number < first + count; ++number)
    rows.push_back({std::to_string(number)});
  return rows;
}

// Nests a root, the viewport and the stack around the rows, so three nodes of the tree are not
// rows. Virtual lists assume the default row height of 20, and their rows get an enter pose so
// that a test can see whether a transition ran.
El list_view(const List& list, Cx& cx) {
  cx.reduced_motion = list.reduced;
  El rows = el::column().key("rows").w(list.width).gap(list.gap).growth();
  if (list.is_virtual) rows.virtualize(20);
  for (const Row& row : list.rows) {
    El line = el::row().key(row.key).h(row.height).fill(kGrey);
    if (list.is_virtual) line.transition({.enter_pose = {.opacity = 0}});
    rows.child(std::move(line));
  }
  return el::column(
      el::column(std::move(rows)).key("view").h(100).scroll_y().stick_to_bottom(list.sticks));
}

struct Rows : Harness<List> {
  // Settles first, so that tests start from rows at their full height.
  explicit Rows(List list) : Harness(list_view, std::move(list)) { settle(); }

  // Null once the track is gone. height() dereferences it, so it suits rows that still have a
  // track.
  const GrowTrack* track(NodeId id) { return lookup(part<MotionState>().grows, id); }
  float height(std::string_view key) { return track(node(key).id)->current; }
  ScrollState& view() { return plant_scroll("view"); }

  /// Runs to rest, and answers the largest step that the element was drawn to take.
  float largest_step(std::string_view key, float from) {
    float largest = 0;
    // Measures before it runs a frame, so that the step from `from` to what is already drawn
    // counts. The frame that ends the loop may have moved the element as well, hence the last
    // comparison.
    do {
      const float y = box(key).y;
      largest = std::max(largest, std::abs(y - std::exchange(from, y)));
    } while (frame());
    return std::max(largest, std::abs(box(key).y - from));
  }
};

TEST(GrowthRows, ANewRowGrowsFromNothingAndPushesTheOthersAlong) {
  Rows window({.rows = {{"a"}, {"c"}}});
  EXPECT_EQ(window.height("a"), 20);
  window.update([](List& list) { list.rows.insert(list.rows.begin() + 1, {"b", 40}); });
  EXPECT_LT(window.height("b"), 5);
  EXPECT_LT(window.largest_step("c", 20), 8);
  EXPECT_EQ(window.height("b"), 40);
  EXPECT_EQ(window.box("c").y, 60);
}

TEST(GrowthRows, ARemovedRowWaitsThenCollapsesEvenAfterItHasFaded) {
  Rows window({.rows = {{"a"}, {"b", 400}, {"c"}}});
  const NodeId removed = window.node("b").id;
  window.update([](List& list) { list.rows.erase(list.rows.begin() + 1); });
  // The update has already run one frame, so this brings the time since the removal to 0.14
  // seconds, with the row still at its full height.
  window.run_for(0.14 - kFrame);
  EXPECT_EQ(window.track(removed)->current, 400);
  window.run_for(0.04);
  EXPECT_LT(window.track(removed)->current, 400);

  while (window.tree().index_of(removed)) window.frame();
  // The node is gone from the tree here, but its track still holds the gap open. It goes once the
  // gap has closed and c has come up from 420 to 20.
  ASSERT_TRUE(window.track(removed));
  EXPECT_LT(window.largest_step("c", window.box("c").y), 17);
  EXPECT_FALSE(window.track(removed));
  EXPECT_EQ(window.box("c").y, 20);
}

TEST(GrowthRows, HeightsDoNotDependOnTheFrameRate) {
  const auto height_after_a_tenth = [](int frames) {
    Rows window({.rows = {{"a"}}});
    // The zero frame starts the growth without using up time, so both runs then get the same 0.102
    // seconds, in 3 or in 31 frames. The heights must be exactly equal, not merely close.
    window.runtime.update([](List& list) { list.rows[0].height = 90; });
    window.frame(0);
    for (int frame = 0; frame < frames; ++frame) window.frame(0.102 / frames);
    return window.height("a");
  };
  EXPECT_GT(height_after_a_tenth(3), 25);
  EXPECT_EQ(height_after_a_tenth(3), height_after_a_tenth(31));
}

// The last row of a stack grows at most 450 points a second, and only the last: a stack of one
// row is capped too.
TEST(GrowthRows, OnlyTheLastRowGrowsAtMost450PointsASecond) {
  constexpr float kCap = 450 * kFrame + 1e-3f;
  for (int count : {1, 2}) {
    SCOPED_TRACE(count);
    Rows window({.rows = numbered(count)});
    window.update([](List& list) {
      for (Row& row : list.rows) row.height = 1000;
    });
    std::vector<float> fastest(count, 0);
    std::vector<float> before(count, 20);
    do {
      for (int row = 0; row < count; ++row) {
        const float height = window.height(std::to_string(row));
        fastest[row] = std::max(fastest[row], height - std::exchange(before[row], height));
      }
    } while (window.frame());
    EXPECT_EQ(window.height(std::to_string(count - 1)), 1000);
    EXPECT_LE(fastest.back(), kCap);
    // With a single row, front and back are the same capped row, so the faster first row can be
    // checked with two rows only.
    if (count == 2) {
      EXPECT_GT(fastest.front(), kCap);
    }
  }
}

TEST(GrowthRows, NewHeightsWaitForAChangingWidth) {
  Rows window({.rows = {{"a"}}});
  window.update([](List& list) {
    list.width = 180;
    list.rows[0].height = 40;
  });
  // Together with the frame of the update this makes 0.1 seconds, during which the row keeps its
  // old height although the layout already asks for 40.
  window.run_for(0.1 - kFrame);
  EXPECT_EQ(window.height("a"), 20);
  window.settle();
  EXPECT_EQ(window.height("a"), 40);
}

TEST(GrowthRows, ReducedMotionTakesHeightsAtOnce) {
  Rows window({.rows = {{"a"}}, .reduced = true});
  window.update([](List& list) { list.rows = {{"a", 30}, {"b", 50}}; });
  EXPECT_EQ(window.height("a"), 30);
  EXPECT_EQ(window.height("b"), 50);
}

TEST(GrowthRows, SwappedRowsSlideFromTheirOldPlaces) {
  Rows window({.rows = {{"a", 20}, {"b", 30}}, .gap = 4});
  window.runtime.update([](List& list) { std::swap(list.rows[0], list.rows[1]); });
  window.frame(0);
  // No time has passed, so both rows are drawn where they were: a at 0 and b at 20 + 4 = 24. At
  // rest b comes first, and a lies at 30 + 4 = 34.
  EXPECT_EQ(window.box("a").y, 0);
  EXPECT_EQ(window.box("b").y, 24);
  EXPECT_LT(window.largest_step("a", 0), 6);
  EXPECT_EQ(window.box("a").y, 34);
}

TEST(GrowthRows, ContentPushedDownInsideARowRidesItsGrowth) {
  Harness<bool> window([](const bool& more) {
    El row = el::column().key("row").pt(more ? 40 : 0);
    row.child(el::row().key("content").size(50, 20).fill(kGrey));
    return el::column(std::move(row)).growth();
  });
  window.update([](bool& more) { more = true; });
  const NodeId row = window.node("row").id;
  do {
    // The content keeps its distance to the row's moving bottom edge, not to its top: with the row
    // grown to 30 it is drawn at 10. The row ends at 60, which puts the content at 40.
    EXPECT_NEAR(window.box("content").y, window.part<MotionState>().grows.at(row).current - 20, 1);
  } while (window.frame());
  EXPECT_EQ(window.box("content").y, 40);
}

TEST(GrowthRows, AStackAndItsTracksGoWithTheirElement) {
  Harness<bool> window([](const bool& gone) {
    return gone ? el::column() : el::column(el::column(el::text("row")).growth());
  });
  window.update([](bool& gone) { gone = true; });
  window.settle();
  EXPECT_TRUE(window.part<MotionState>().stacks.empty());
  EXPECT_TRUE(window.part<MotionState>().grows.empty());
}

TEST(GrowthRows, AFoldAboveTheAnchorMovesTheOffsetByItsHeight) {
  Harness<bool> window([](const bool& folded) {
    El section = el::column(el::row().key("head").h(30).fill(kGrey).sticky())
                     .key("section")
                     .row_growth({{0.3f, 0}});
    if (!folded) section.child(el::row().key("body").h(400).fill(kGrey));
    El rows =
        el::column(el::row().key("top").h(60), std::move(section), el::row().key("rest").h(600))
            .growth();
    return el::column(el::column(std::move(rows)).key("view").h(300).scroll_y());
  });
  window.settle();
  ScrollAxisState& axis = window.plant_scroll("view").y;
  axis.offset = 100;
  window.frame();
  const double limit = axis.end;

  // The section's top lies 40 points above the viewport, under its stuck header.
  window.runtime.update([](bool& folded, el::Tx& tx) {
    folded = true;
    tx.keep("head");
  });
  window.frame(0);
  // The section starts at 60, so at an offset of 100 its header is stuck 40 points below its own
  // place. Keeping the header still while the body folds means scrolling back by those 40, to 60,
  // at once and not along with the collapse. The end then falls by the body's 400, from 790 to
  // 390.
  EXPECT_NEAR(axis.offset, 60, 0.02);
  EXPECT_EQ(window.box("head").y, 0);
  window.settle();
  EXPECT_NEAR(axis.offset, 60, 0.02);
  EXPECT_EQ(axis.end, limit - 400);
  EXPECT_EQ(window.box("head").y, 0);
}

TEST(VirtualRows, ScrollInAndOutWithoutTransitionsAlsoAfterARefill) {
  Rows window({.rows = numbered(500), .is_virtual = true});
  window.update([](List& list) { list.rows = numbered(500, 1000); });
  EXPECT_EQ(window.part<Scene>().phase(window.node("1000").id), weft_motion::Phase::Entering);
  window.settle();

  // Rows are 20 high, so an offset of 4000 puts row number 200 at the top, which has the key 1200.
  // It is present at once despite its enter pose, and the rows scrolled out leave no nodes or
  // tracks behind.
  window.view().jump_y(4000, false);
  window.frame();
  EXPECT_EQ(window.part<Scene>().phase(window.node("1200").id), weft_motion::Phase::Present);
  EXPECT_EQ(window.box("1200").y, 0);
  EXPECT_EQ(window.tree().size(), window.tree().live_count());
  EXPECT_EQ(window.part<MotionState>().grows.size(), window.tree().size() - 3);
}

TEST(Scrolling, AFlingDecaysAndStopsAtTheEnd) {
  Rows window({.rows = numbered(15)});
  window.view().y.velocity = 1000;
  EXPECT_TRUE(window.plant<MotionTracks>().step_scroll(1.0f / 60));
  // Without decay, one step at 1000 points a second would cover 16.67 points. The velocity already
  // falls within the step, so the offset stays a little short of that.
  EXPECT_NEAR(window.view().y.offset, 16.4, 0.05);
  EXPECT_NEAR(window.view().y.velocity, 967, 0.5);
  window.frame();
  window.settle();
  // Fifteen rows make 300 points in a viewport of 100, so the offset ends at 200.
  EXPECT_EQ(window.view().y.offset, 200);
  EXPECT_EQ(window.view().y.velocity, 0);
}

TEST(Scrolling, APinnedViewportFollowsGrowingRowsAndAReleasedOneStays) {
  Rows window({.rows = numbered(15), .sticks = true});
  EXPECT_EQ(window.view().y.offset, 200);
  window.update([](List& list) { list.rows.push_back({"new", 50}); });
  // Row 14 is drawn at 280 - 200 = 80 before the change. The new row moves the end to 250, and the
  // viewport follows it in small steps.
  EXPECT_LT(window.largest_step("14", 80), 10);
  EXPECT_EQ(window.view().y.offset, 250);

  // This lies 0.6 short of the end at 250, which is enough to release the viewport: the next row
  // moves the end but not the offset.
  window.view().jump_y(249.4, true);
  window.update([](List& list) { list.rows.push_back({"newer"}); });
  window.settle();
  EXPECT_EQ(window.view().y.offset, 249.4);
}

TEST(Scrolling, GlidesToTheEndThatCollapsingRowsWillLeaveUnlessTheUserScrolls) {
  Rows window({.rows = numbered(15)});
  window.view().jump_y(200, false);
  window.frame();
  // Twelve rows leave 240 points, so the end will be 140. The offset sets out for it while the
  // removed rows still hold the end at 200.
  window.update([](List& list) { list.rows.resize(12); });
  window.run_for(0.1);
  EXPECT_EQ(window.view().y.end, 200) << "the rows have not begun to collapse";
  EXPECT_LT(window.view().y.offset, 190);

  // Input from the wheel stops the glide. The offset still arrives at 140, because the end comes
  // down to it as the rows collapse.
  window.view().wheel_input = true;
  window.frame();
  EXPECT_FALSE(window.view().y.gliding);
  window.settle();
  EXPECT_EQ(window.view().y.offset, 140);
}

TEST(Scrolling, SlackHoldsPinnedContentStillWhileItsViewportGrowsAndThenEasesAway) {
  Harness<float> window(
      [](const float& height) {
        El rows = el::column(el::row().key("row").size(50, 400).fill(kGrey)).growth();
        return el::column(
            el::column(std::move(rows)).key("view").h(height).scroll_y().stick_to_bottom());
      },
      100);
  window.run_for(0.2);
  window.update([](float& height) { height = 160; });
  window.run_for(0.05);
  // The viewport is 60 points taller, and pinning alone would move the row down by that at once.
  // The slack takes up part of the difference and shrinks to 0, when the row's bottom meets the
  // new lower edge.
  EXPECT_GT(window.scroll("view").slack.track.current, 5);
  window.settle();
  EXPECT_EQ(window.scroll("view").slack.track.current, 0);
  EXPECT_EQ(window.box("row").bottom(), 160);
}

}  // namespace
}  // namespace weft::runtime::test
