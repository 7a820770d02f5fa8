/*
 * Checks the regions that a paint records for the pointer: where presses land and where tooltips
 * apply. Hit areas are read straight from the paint records after a frame or a direct paint. The
 * tooltip tests move the pointer, let time pass and then look at HelpState, mostly on the scene
 * built by helpful, where one button covers part of a helped element.
 */
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/help_state.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

El button(float width = 40, float height = 20) {
  // The handler does nothing; it is there to make the row a hit target.
  return el::row().size(width, height).on_press([](int&) {});
}

std::vector<Rect> hit_rects(Window& window) {
  std::vector<Rect> rects;
  for (const HitTarget& hit : window.part<PaintRecords>().hits) rects.push_back(hit.rect);
  return rects;
}

TEST(Regions, WhatIsHitIsWhatShows) {
  Still window([] {
    return el::column(
               el::column(button(), button(), button(), button()).h(25).scroll_y().key("view"),
               button().opacity(0), el::row(button()).inert(), block(40, 20, kRed))
        .items_start();
  });
  window.plant_scroll("view").jump_y(10, false);
  window.frame();
  // Scrolled by 10, the first button keeps its lower 10 pixels and the second is cut at the view's
  // height of 25, leaving 15. The other two are out of sight, and the transparent, inert and plain
  // elements record nothing.
  EXPECT_EQ(hit_rects(window), (std::vector<Rect>{{0, 0, 40, 10}, {0, 10, 40, 15}}));
}

TEST(Regions, APressedButtonKeepsItsWholeArea) {
  Still window([] { return page(button(100, 100).press_scale(0.9f).key("button")); });
  window.plant<weft_motion::Scene>().set(window.node("button").id, weft_motion::PropId::PressScale,
                                         weft_motion::SettleClass::Scale, 0.9f);
  window.plant<Painter>().paint();
  // The box shrinks about its centre to 90, but the hit area stays at 100, so a press close to the
  // edge does not lose its button.
  EXPECT_EQ(window.box("button"), (Rect{5, 5, 90, 90}));
  EXPECT_NEAR(hit_rects(window).at(0).x, 0, 1e-4f);
  EXPECT_NEAR(hit_rects(window).at(0).width, 100, 1e-4f);
}

El helpful() {
  // The second button covers the helped row from 150 on, its right half.
  return page(el::row(button(10, 10)).size(100, 20).absolute(100, 100).help("Wide").key("wide"),
              button(50, 40).absolute(150, 90),
              el::row().size(40, 20).absolute(0, 270).help("Low in the corner").key("low"));
}

TEST(Help, AHeldKeysRepeatDismissesTheTooltipAsItsPressDoes) {
  Still window(helpful);
  const HelpState& help = window.part<HelpState>();
  window.move_to({105, 105});
  window.run_for(0.6);
  ASSERT_TRUE(help.shown);
  window.runtime.handle(host_event::KeyRepeated{{Key::typed("x")}});
  window.run_for(0.1);
  EXPECT_FALSE(help.shown);
}

TEST(Help, ATooltipWaitsForThePointerToRest) {
  Still window(helpful);
  const HelpState& help = window.part<HelpState>();
  window.move_to({105, 105});
  const double rested = window.part<Timeline>().clock();
  window.run_for(0.2);
  window.move_to({130, 110});
  window.run_for(0.2);
  EXPECT_FALSE(help.shown);
  // The half second counts from the first arrival: moving within the same element at 0.2 does not
  // put it off.
  EXPECT_EQ(window.part<Timeline>().next_wake(), rested + 0.5);

  window.run_for(0.1);
  ASSERT_TRUE(help.shown);
  // Centred on the row from 100 to 200, and 6 below its bottom at 120.
  EXPECT_EQ(help.shown->box.center().x, 150);
  EXPECT_EQ(help.shown->box.y, 126);
  EXPECT_EQ(instances_of(window, Kind::Glyph).size(), 4U);

  window.key(Key::Escape);
  // The pointer still lies on the row, but a dismissed tip does not come back by waiting.
  window.run_for(1);
  EXPECT_FALSE(help.shown);

  window.move_to({10, 280});
  EXPECT_FALSE(help.shown);
  window.run_for(0.6);
  ASSERT_TRUE(help.shown);
  // Held 4 from the left edge, and placed above the element instead of below: 270 - 6 = 264.
  EXPECT_EQ(help.shown->box.x, 4);
  EXPECT_EQ(help.shown->box.bottom(), 264);
  Screen(window).draw().keep("tooltip");

  // Under the button that covers it.
  window.move_to({160, 110});
  window.run_for(0.6);
  EXPECT_FALSE(help.shown);
}

TEST(Help, ATooltipStaysInsideTheWindowWhereverItsElementReaches) {
  // Too tall to have room above or below: the tip is held 4 pixels inside the bottom edge.
  Still window(
      [] { return page(el::row().size(40, 300).absolute(300, 0).help("Tall").key("tall")); });
  const HelpState& help = window.part<HelpState>();
  window.move_to({310, 150});
  window.run_for(0.6);
  ASSERT_TRUE(help.shown);
  EXPECT_EQ(help.shown->box.bottom(), 296);
  EXPECT_GE(help.shown->box.y, 4);
}

TEST(Help, NativeRegionsLeaveOutWhatCoversTheElement) {
  // Without native help the regions stay empty, even though the scene has helped elements.
  EXPECT_TRUE(Still(helpful).part<HelpState>().regions.empty());
  Still window(helpful, window_of({400, 300}), {.native_help = true});
  const std::vector<HelpState::Tip>& regions = window.part<HelpState>().regions;
  ASSERT_EQ(regions.size(), 2U);
  EXPECT_EQ(regions[0].text, "Wide");
  // The covering button takes away the half from 150 on. The small button inside the row takes
  // nothing, as it belongs to the row.
  EXPECT_EQ(regions[0].box, (Rect{100, 100, 50, 20}));
}

TEST(Help, ALabelOffersItsWholeTextOnlyWhileItIsCut) {
  Still window(
      [] {
        return el::column(el::text("A rather long label").truncate().help("All").help_if_elided());
      },
      window_of({60, 40}));
  EXPECT_EQ(window.part<PaintRecords>().help_targets.size(), 1U);
  window.resize({300, 40});
  EXPECT_TRUE(window.part<PaintRecords>().help_targets.empty());
}

}  // namespace
}  // namespace weft::runtime::test
