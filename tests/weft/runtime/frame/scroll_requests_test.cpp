/*
 * Sends scroll requests to a pane of known size and checks the offset in the very frame that
 * carries them out, then checks what scrolling reports back to the view's handlers. The tests
 * share `PaneWindow`, which asks within an update and steps one frame; most of the numbers follow
 * from a range of 0 to 9,600. Each request starts from the offset that the one before it left, so
 * the lines of a test cannot change places.
 */
#include <gmock/gmock.h>

#include "weft/events/live.h"
#include "weft/runtime/harness/harness.h"
#include "weft/runtime/scroll/scroll_state.h"

namespace weft::runtime::test {
namespace {

using el::El;
using el::Tx;
using testing::ElementsAre;

struct App {
  std::vector<std::string> calls;
};

/// 400 points of 10,000, in rows of 100.
El pane(const App&) {
  El column = el::column().key("pane").scroll_y();
  for (int row = 0; row < 100; ++row) column.child(el::row().key(std::to_string(row)).h(100));
  return column;
}

struct PaneWindow : Harness<App> {
  explicit PaneWindow(View view) : Harness(std::move(view), {}, {.viewport = {200, 400}}) {}

  /// The offset in the frame that carried the request out.
  double offset_after(std::function<void(Tx&)> ask) {
    runtime.update([&](App&, Tx& tx) { ask(tx); });
    // A frame of no length shows a glide where it starts, before it has moved.
    frame(0);
    return scroll("pane").y.offset;
  }
  double scroll_to(float y) {
    return offset_after([&](Tx& tx) { tx.scroll({.key = "pane", .y = y}); });
  }
};

TEST(ScrollRequests, JumpWithinTheRange) {
  PaneWindow window(pane);
  // A page is 360 points, so 40 of the viewport's 400 stay in sight.
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.scroll_pages("pane", 1); }), 360);
  // Row 7 stands for the pane that holds it; 360 less three pages stops at 0.
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.scroll_pages("7", -3); }), 0);
  // Row 20 begins at 2,000, and the request leaves it 30 below the viewport's top: 1,970.
  EXPECT_EQ(
      window.offset_after([](Tx& tx) { tx.scroll({.key = "20", .y = 30, .relative = true}); }),
      1970);
  // A pane that scrolls only in y ignores x, and an unknown key moves nothing.
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.scroll({.key = "pane", .x = 50}); }), 1970);
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.scroll_to_bottom("missing"); }), 1970);
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.scroll_to_bottom("pane"); }), 9600);
  EXPECT_EQ(window.scroll_to(NAN), 0);
  EXPECT_EQ(window.scroll_to(1e9f), 9600);
}

TEST(ScrollRequests, AGlideStartsAtMostTwoViewportsFromItsTarget) {
  PaneWindow window(pane);
  // Two viewports are 800 points: 9,600 − 800 going down, and 100 + 800 coming back up.
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.scroll_to_bottom("pane", true); }), 8800);
  EXPECT_TRUE(window.scroll("pane").y.gliding);
  EXPECT_EQ(
      window.offset_after([](Tx& tx) { tx.scroll({.key = "pane", .y = 100, .animated = true}); }),
      900);
  EXPECT_EQ(window.scroll("pane").y.glide_target, 100);

  // `instant()` in the same update overrides the animated request.
  EXPECT_EQ(window.offset_after([](Tx& tx) { tx.instant(), tx.scroll_to_bottom("pane", true); }),
            9600);
  EXPECT_FALSE(window.scroll("pane").y.gliding);
}

TEST(ScrollRequests, TheBottomOfAVirtualListIsWhereItsRowsTurnOutToEnd) {
  PaneWindow window([](const App&) {
    el::RowSource rows{5000, [](const App&, std::size_t row) { return std::to_string(row); },
                       [](const App&, std::size_t) -> El { return el::row().h(35); }};
    return el::column(el::column().growth().virtualize(20).virtual_rows(rows))
        .key("pane")
        .scroll_y();
  });
  // The list is told 20 while its rows are 35 tall, so its end moves as rows are measured, and one
  // frame is not enough.
  window.offset_after([](Tx& tx) { tx.scroll_to_bottom("pane"); });
  window.settle();
  EXPECT_NEAR(window.box("4999").bottom(), 400, 0.5);
}

TEST(Reports, ScrollEdgesAreToldOnceAndThenOnChange) {
  std::vector<float> watched;
  PaneWindow window([&](const App& app) {
    return pane(app)
        .on_scroll([&](el::ScrollPos position) { watched.push_back(position.offset.y); })
        .on_scroll_end(
            [](App& state, bool at_end) { state.calls.push_back(at_end ? "end" : "not end"); })
        .on_scroll_remaining(
            1000, [](App& state, bool far) { state.calls.push_back(far ? "far" : "near"); });
  });
  // These leave 9,500, 900, 1.5 and 0.5 points to go: only the second crosses the 1,000 mark, and
  // only the last counts as the end.
  for (float y : {100.0f, 8700.0f, 9598.5f, 9599.5f}) {
    window.scroll_to(y);
    window.settle();
  }
  EXPECT_THAT(window.state.calls, ElementsAre("not end", "far", "near", "end"));
  EXPECT_THAT(watched, ElementsAre(0, 100, 8700, 9598.5f, 9599.5f));
}

TEST(Reports, TheDrawnRectangleFollowsScrolling) {
  const live::Live<Rect> published;
  std::vector<float> tops;
  PaneWindow window([&](const App& app) {
    El marker = el::row().absolute(0, 200).size(10, 10).publish_rect(published).on_drawn(
        [&](App&, Rect rect) { tops.push_back(rect.y); });
    return pane(app).child(std::move(marker));
  });
  window.settle();
  window.scroll_to(50);
  window.settle();
  // The marker is told once per place, not once per frame.
  EXPECT_THAT(tops, ElementsAre(200, 150));
  EXPECT_EQ(published.cell()->get(), live::lanes_of(Rect{0, 150, 10, 10}));
}

}  // namespace
}  // namespace weft::runtime::test
