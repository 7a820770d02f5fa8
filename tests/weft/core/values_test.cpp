/*
 * Checks the small value types that the rest of the toolkit builds on: rectangles, text spans,
 * blocks, shared pixels and phase timing. The first three are pure calculations. Pixels and the
 * phase sums hold state, so the steps of their tests depend on one another and must stay in order.
 */
#include <gtest/gtest.h>

#include "weft/core/block.h"
#include "weft/core/geometry.h"
#include "weft/core/phase_timer.h"
#include "weft/core/pixels.h"
#include "weft/core/span.h"

namespace weft {
namespace {

TEST(Rect, EdgesThatTouchDoNotOverlap) {
  // The box covers 10 up to 30 on both axes, with 10 inside and 30 outside.
  const Rect box{10, 10, 20, 20};
  EXPECT_TRUE(box.contains(Point{10, 10}));
  EXPECT_FALSE(box.contains(Point{30, 15}));
  EXPECT_FALSE(box.intersects({30, 10, 5, 5}));
  EXPECT_EQ(box.intersection({25, 0, 50, 15}), (Rect{25, 10, 5, 5}));
  EXPECT_EQ(box.intersection({50, 50, 5, 5}).size(), Size{});
  EXPECT_EQ(box.united({0, 15, 5, 30}), (Rect{0, 10, 30, 35}));
  // Edges run top, right, bottom, left: x is 10 - 4, y is 10 - 1, the width 20 + 2 + 4 and the
  // height 20 + 1 + 3.
  EXPECT_EQ(box.outset(Edges{1, 2, 3, 4}), (Rect{6, 9, 26, 24}));
}

TEST(FlattenSpans, CutsOverlapsAndLetsLaterSpansWin) {
  // Later means later in the list, not in the text. From 5 to 10 the second span sets the weight
  // to 700, while italic, which it leaves unset, shows through from the first. The empty span at 9
  // vanishes without cutting anything.
  const std::vector<Span> spans{
      {.start = 5, .end = 15, .weight = 500, .italic = true},
      {.start = 0, .end = 10, .weight = 700},
      {.start = 9, .end = 9, .size = 30},
      {.start = 20, .end = 22, .background = color::kBlack, .background_padding = 2}};
  const std::vector<Span> expected{{.start = 0, .end = 5, .weight = 700},
                                   {.start = 5, .end = 10, .weight = 700, .italic = true},
                                   {.start = 10, .end = 15, .weight = 500, .italic = true},
                                   spans[3]};
  EXPECT_EQ(flatten_spans(spans), expected);
}

TEST(FlattenSpans, JoinsEqualNeighboursOnlyWhenItHasToReorder) {
  const Span first{.start = 0, .end = 5, .weight = 700};
  const Span second{.start = 5, .end = 10, .weight = 700};
  EXPECT_EQ(flatten_spans(std::vector{first, second}), (std::vector{first, second}));
  EXPECT_EQ(flatten_spans(std::vector{second, first}),
            (std::vector<Span>{{.start = 0, .end = 10, .weight = 700}}));
}

TEST(Block, IndentsByKindAndCappedLevel) {
  EXPECT_EQ(Block{}.indent_pt(13), 0);
  // 57 is three steps of 19 and 76 is four, so level 7 is held to the fourth step.
  EXPECT_EQ((Block{BlockKind::BulletList, 2}).indent_pt(13), 57);
  EXPECT_EQ((Block{BlockKind::OrderedList, 7}).indent_pt(13), 76);
  EXPECT_EQ(Block{BlockKind::Quote}.indent_pt(13), 14);
  EXPECT_EQ(Block{BlockKind::Code}.indent_pt(13), 10);
  // The level counts towards equality for a list but not for a quote.
  EXPECT_EQ((Block{BlockKind::Quote, 1}), Block{BlockKind::Quote});
  EXPECT_NE((Block{BlockKind::BulletList, 1}), Block{BlockKind::BulletList});
}

TEST(Pixels, CopiesShareChangesAndWakeAWindowOncePerFrame) {
  Pixels image;
  const Pixels copy = image;
  int wakes = 0;
  const auto wake = std::make_shared<live::Wake>([&] { ++wakes; });
  const auto subscription = copy.source()->subscribe(wake);
  EXPECT_EQ(copy.source()->subscribe(wake), subscription);

  image.set(1, 1, {1, 2, 3, 4});
  image.set(2, 1, std::vector<std::uint8_t>(8));
  EXPECT_EQ(copy.size(), (PixelSize{2, 1}));
  EXPECT_EQ(copy.signature(), (Pixels::Signature{image.id(), 2}));
  // Two changes came before take_pending, so they share one wake.
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(wake->take_pending());

  // A change while hidden is held back, and showing the window again delivers it.
  wake->set_visible(false);
  image.set(0, 0, {});
  EXPECT_EQ(wakes, 1);
  wake->set_visible(true);
  EXPECT_EQ(wakes, 2);
  EXPECT_TRUE(wake->take_pending());

  // The pending wake was taken just before, so the silence that follows is due to the subscription
  // alone.
  subscription->active = false;
  image.set(0, 0, {});
  EXPECT_EQ(wakes, 2);
}

TEST(PixelsDeathTest, RefusesASizeThatOnlyMatchesAfterOverflow) {
  // The byte count 4 * 2^31 * 2^31 is 2^64, which wraps to 0 in 64 bits and would match the empty
  // data.
  EXPECT_DEATH(Pixels().set(1u << 31, 1u << 31, {}), "rgba must hold width \\* height pixels");
}

TEST(PhaseTimer, CountsOnlyDuringAnInteraction) {
  phase_sums() = {};
  add_phase_time(FramePhase::Text, 5);
  phase_sums().interaction_active = true;
  add_phase_time(FramePhase::Text, 2);
  {
    // The timer adds its time when it is destroyed, so Paint can be checked only after this block.
    const PhaseTimer timer(FramePhase::Paint);
  }
  EXPECT_EQ(phase_sums().interaction[FramePhase::Text], 2);
  EXPECT_GT(phase_sums().interaction[FramePhase::Paint], 0);
  // The sums outlive the test, so they are cleared for whatever runs next.
  phase_sums() = {};
}

}  // namespace
}  // namespace weft
