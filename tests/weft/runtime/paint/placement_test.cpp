/*
 * Checks where things end up on the device's pixels and what the painter records about them. The
 * first tests call the snapping and fading functions directly with numbers; the later ones build a
 * scene, plant a scroll offset or change the state, run frames, and read the instances, the paint
 * records or a drawn picture. A planted offset takes effect in the records only after the next
 * frame or paint, so that order matters throughout. Several tests walk every frame until rest,
 * since rounding faults show between the ends of a motion.
 */
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "support/allocation_counter.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/pixel_snap.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/scroll/edge_fade.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft_motion/looping.h"

namespace weft::runtime::test {
namespace {

using display::Bounds;

// Rounding outwards leaves whole numbers alone, so the two are equal only if all four edges lie on
// pixels.
bool on_pixels(const Rect& rect) {
  return Bounds::of(rect) == Bounds::of(rect).rounded_out();
}

TEST(PixelSnap, IntervalsKeepAPixelUnlessTheyAreUnderHalfOfOne) {
  // Edges round to the nearest pixel, with halves going up. From 10.5 to 11.2 both would land on
  // 11, so the interval is widened to end at 12.
  EXPECT_EQ(snap_to_pixels({10.4f, 10.5f, 20.6f, 11.2f}), (Bounds{10, 11, 21, 12}));
  // The width of 0.2 is under half a pixel and stays as it is, while the height is still snapped:
  // -3.5 goes to -3 and 0.4 to 0.
  EXPECT_EQ(snap_to_pixels({10.4f, -3.5f, 10.6f, 0.4f}), (Bounds{10.4f, -3, 10.6f, 0}));
}

TEST(PixelSnap, AGlideSlidesItsRoundingAndSurvivesANewDestination) {
  Glides glides;
  // The travel is how far each edge still is from its destination, so it is negative on the way
  // right and 0 on arrival.
  const auto left = [&](float x, float destination) {
    const float travel = x - destination;
    return glides.glide(NodeId{1}, {x, 0, x + 20, 20}, {travel, 0, travel, 0}, {.x = destination})
        .left;
  };
  EXPECT_FLOAT_EQ(left(10.3f, 50), 10);
  // At 10.3 rounding took off 0.3. Halfway to 50, which needs no rounding, half of that is left:
  // 30.15 - 0.15 = 30.
  EXPECT_FLOAT_EQ(left(30.15f, 50), 30);
  // A new destination at the same place must not move the box. Its own rounding, from 80.6 to 81,
  // is only reached on arrival.
  EXPECT_FLOAT_EQ(left(30.15f, 80.6f), 30);
  EXPECT_EQ(left(80.6f, 80.6f), 81);

  // An entry that is not asked for outlives 119 new frames and is dropped by the 120th, so
  // elements that went away do not pile up.
  for (int frame = 0; frame < 119; ++frame) glides.begin_frame();
  EXPECT_EQ(glides.size(), 1U);
  glides.begin_frame();
  EXPECT_EQ(glides.size(), 0U);
}

TEST(PixelSnap, ABoxThatShrinksAboutItsCentreStaysCentred) {
  Glides glides;
  // Adding 1.4 to the left edge and taking it from the right gives the resting box, 11.7 to 28.9,
  // about the same centre.
  glides.glide(NodeId{1}, {10.3f, 0, 30.3f, 9}, {-1.4f, 0, 1.4f, 0}, {});
  for (int frame = 0; frame < 200; ++frame) {
    glides.begin_frame();
    // Rounding each edge alone would give 12 to 29 and shift the centre from 20 to 20.5. The
    // glide's result must also hold for longer than the 120 frames after which an unused entry is
    // dropped.
    ASSERT_EQ(glides.at_rest(NodeId{1}, {11.7f, 0, 28.9f, 9}), (Bounds{11, 0, 29, 9}));
  }
}

TEST(Placement, AMovingBoxLeavesAndReachesItsPixelsWithoutAJump) {
  Harness<float> window(
      [](const float& x) { return page(block(20, 20, kRed).absolute(x, 0).motion({0.3f, 0})); },
      10.3f, window_of({200, 50}));
  window.runtime.update([](float& x) { x = 50; });
  window.frame(0);
  float x = box_filled(window, kRed).rect.x;
  EXPECT_FLOAT_EQ(x, 10);

  int between_pixels = 0;
  float step = 0;
  for (bool more = true; more;) {
    more = window.frame();
    const float next = box_filled(window, kRed).rect.x;
    // The box moves one way only; a step back would mean that the rounding pulled against the
    // motion.
    ASSERT_GE(next, x);
    between_pixels += next != std::round(next);
    // Frames without movement are passed over, so this ends as the last real step, the one that
    // arrives at 50.
    if (next != x) step = next - x;
    x = next;
  }
  EXPECT_EQ(x, 50);
  // Snapping every frame to whole pixels would also reach 50, but with no frames in between.
  EXPECT_GT(between_pixels, 10);
  EXPECT_LT(step, 0.25f);
}

TEST(Placement, RestingEdgesLieOnDevicePixelsAndNeighboursMeet) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    Still window(
        [] {
          El rows = el::column().pl(10.3f);
          // Neither 12.7 nor the offset of 17.3 falls on a pixel, so each row's edge has to be
          // rounded, and to the same pixel as its neighbour's.
          for (int row = 0; row < 20; ++row) rows.child(block(33.3f, 12.7f, kRed));
          return el::column(el::column(std::move(rows)).h(100).scroll_y().key("view"),
                            block(21, 21, kBlue).scale(1.3f));
        },
        window_of({200, 200}, scale));
    window.plant_scroll("view").jump_y(17.3, false);
    window.settle();
    const std::vector<Instance>& boxes = instances(window);
    // Keeps the loop below from passing on an empty list.
    ASSERT_GT(boxes.size(), 8U);
    for (std::size_t at = 0; at < boxes.size(); ++at) {
      EXPECT_TRUE(on_pixels(boxes[at].rect)) << scale << " " << at;
      // The last instance is the blue block, which does not follow the rows, so only pairs of rows
      // are compared.
      if (at + 2 < boxes.size()) {
        EXPECT_EQ(boxes[at].rect.bottom(), boxes[at + 1].rect.y);
      }
    }
  }
}

TEST(Placement, AScaleThatStopsEasesBackOntoPixels) {
  Harness<float> window(
      [](const float& scale) {
        return page(block(41, 41, kRed).origin(0, 0).scale(scale).motion({0.3f, 0}));
      },
      1, window_of({100, 100}));
  window.runtime.update([](float& scale) { scale = 1.06f; });
  float right = 41;
  for (bool more = true; more;) {
    more = window.frame();
    const float next = box_filled(window, kRed).rect.right();
    // The edge should scale to 41 × 1.06 = 43.46 and rest on 43. Snapping there in one frame would
    // be a step of 0.46, just over the limit.
    EXPECT_LT(std::abs(next - right), 0.45f) << right;
    right = next;
  }
  EXPECT_EQ(right, 43);
}

TEST(EdgeFade, OnlyItsTailShowsNearTheEdge) {
  EXPECT_EQ(partial_fade(30, 0).width, 0);
  // At half strength the fade is twice as long with half of it outside the edge, so 30 still lie
  // within and begin at half strength.
  EXPECT_FLOAT_EQ(partial_fade(30, 0.5f).width, 60);
  EXPECT_FLOAT_EQ(partial_fade(30, 0.5f).outside, 0.5f);
  EXPECT_EQ(partial_fade(30, 1).width, 30);
  // Dividing 30 by so small a strength would give 30 million; the width is held near 200 times the
  // fade instead.
  EXPECT_NEAR(partial_fade(30, 1e-6f).width, 6000, 1);
}

TEST(EdgeFade, GrowsWithTheHiddenContentAndSparesTheMiddle) {
  Still window([] {
    return page(el::column(block(50, 500, kRed)).h(100).scroll_y().scroll_fade(30).key("view"));
  });
  Screen screen(window);
  struct Case {
    double offset;
    int top, bottom;
  };
  // The expected top values grow with the offset over 15: 0.6 gives 0.04 × 255, about 10, and 7.5
  // gives about half. At 400 the content of 500 has reached its end, so nothing is hidden below
  // and the bottom is plain red.
  for (const Case& one :
       {Case{0, 0, 255}, {0.6, 10, 255}, {7.5, 125, 255}, {20, 255, 255}, {400, 255, 0}}) {
    window.plant_scroll("view").jump_y(one.offset, false);
    window.frame();
    const Picture picture = screen.draw();
    EXPECT_NEAR(picture.at(20, 0)[1], one.top, 6) << one.offset;
    EXPECT_NEAR(picture.at(20, 99)[1], one.bottom, 6) << one.offset;
    EXPECT_EQ(picture.at(20, 50), kShowsRed) << one.offset;
  }
}

TEST(EdgeFade, APinnedViewportShowsItsEndUnfadedWhileItGrows) {
  Harness<int> window(
      [](const int& count) {
        El rows = el::column().growth();
        for (int row = 0; row < count; ++row)
          rows.child(block(50, 30, kRed).key(std::to_string(row)));
        return page(el::column(std::move(rows))
                        .h(100)
                        .scroll_y()
                        .scroll_fade(20)
                        .stick_to_bottom()
                        .key("view"));
      },
      10, window_of({100, 120}));
  window.runtime.update([](int& count) { ++count; });
  for (bool more = true; more;) {
    more = window.frame();
    // Row "10" is the one being added. Its bottom must stay on the viewport's edge in each frame,
    // not just once it has grown.
    EXPECT_NEAR(window.box("10").bottom(), 100, 1);
    EXPECT_TRUE(window.painted_scroll("view").stuck);
    // Only the top fades. A bottom fade while the scroll catches up with the growth would dim the
    // newest row.
    EXPECT_EQ(window.part<PaintRecords>().inherited[window.index("view")].fades,
              (Edges{.top = 20}));
  }
}

// Out of sight, nodes take a shorter way through the paint; what it records must be what the
// full way records once they are back in view.
TEST(Culling, ANodeOutOfSightIsRecordedAsInView) {
  const auto cells = [](const std::string& row) {
    return el::row(
               el::text("cell").key(row + "text"),
               block(20, 10, kBlue).opacity(0.5f).key(row + "faint"),
               el::column(block(10, 10, kRed).key(row + "inner")).opacity(0.6f),
               el::column(block(10, 10, kGreen).key(row + "clipped")).clip().h(5),
               el::row(block(10, 10, kRed).key(row + "hovered")).hover(kGreen).key(row + "hover"))
        .hover(kBlue.with_alpha(0.5f))
        .key(row);
  };
  Still window(
      [&] {
        El rows = el::column();
        for (int row = 0; row < 60; ++row) rows.child(cells("r" + std::to_string(row)));
        return page(el::column(el::column(std::move(rows)).opacity(0.8f))
                        .h(100)
                        .scroll_y()
                        .scroll_fade(10)
                        .key("view"));
      },
      window_of({200, 120}, 2));
  const auto record_of = [&](const std::string& key) {
    const NodeIndex index = window.index(key);
    const PaintRecords& records = window.part<PaintRecords>();
    // The tuple holds copies, because the next paint overwrites the records.
    return std::tuple(records.boxes[index], records.inherited[index], records.in_view[index] != 0);
  };
  const auto paint_at = [&](double offset) {
    window.plant_scroll("view").jump_y(offset, false);
    window.frame();
    // Answers the offset that was painted, so that the distances below compare what the paint
    // really used.
    return window.painted_scroll("view").offset.y;
  };
  // Above the window, then below it, with both edges faded all along.
  for (const auto& [row, shown_at, hidden_at] :
       {std::tuple("r20", 300.0, 600.0), {"r40", 600.0, 300.0}}) {
    std::vector<std::string> keys;
    // A clip of its own moves with the node, so "clipped" is left out.
    for (const char* part : {"", "text", "faint", "inner", "hover", "hovered"})
      keys.push_back(std::string(row) + part);
    const float shown_offset = paint_at(shown_at);
    std::vector<std::tuple<Rect, Inh, bool>> seen;
    for (const std::string& key : keys) seen.push_back(record_of(key));
    // For r20 this is about 300 and its box must lie that much higher; for r40 it is negative and
    // the box lies lower.
    const float moved = paint_at(hidden_at) - shown_offset;

    for (std::size_t at = 0; at < keys.size(); ++at) {
      SCOPED_TRACE(keys[at]);
      const auto& [box, inherited, in_view] = record_of(keys[at]);
      const auto& [seen_box, seen_inherited, seen_in_view] = seen[at];
      // If the row had not been in view at first, the comparison would set the short way against
      // itself.
      ASSERT_TRUE(seen_in_view);
      EXPECT_FALSE(in_view);
      EXPECT_EQ(box, seen_box.translated({0, -moved}));
      EXPECT_EQ(inherited.opacity, seen_inherited.opacity);
      EXPECT_EQ(inherited.scale, seen_inherited.scale);
      EXPECT_EQ(inherited.blur, seen_inherited.blur);
      EXPECT_EQ(inherited.clip, seen_inherited.clip);
      EXPECT_EQ(inherited.fades, seen_inherited.fades);
      EXPECT_EQ(inherited.scroll.y - seen_inherited.scroll.y, moved);
      EXPECT_EQ(inherited.content_scroll.y - seen_inherited.content_scroll.y, moved);
      EXPECT_EQ(inherited.shift, seen_inherited.shift);
      EXPECT_EQ(inherited.turn, seen_inherited.turn);
      EXPECT_EQ(inherited.scale_motion, seen_inherited.scale_motion);
    }
  }
}

TEST(Sticky, AHeaderSticksWithinItsSectionAboveTheEdgeFade) {
  Still window([] {
    const el::Sticky sticky{
        .stuck_shadows = {{.y = 2, .blur = 4, .color = kBlack.with_alpha(0.4f)}}};
    return page(el::column(el::column(block(50, 40, kGreen),
                                      el::column(block(50, 20, kBlue).sticky(sticky).key("header"),
                                                 block(50, 100, kRed)),
                                      block(50, 300, kGreen)))
                    .h(100)
                    .scroll_y()
                    .scroll_fade(30)
                    .key("view"));
  });
  Screen screen(window);
  struct Case {
    double offset;
    float top, shift, shadow;
  };
  // The header starts at 40. At 44 it would be at -4, so a shift of 4 holds it at the top. Its
  // section is 120 tall and the header 20, so the shift ends at 100, and at 150 the section pushes
  // it out to 40 - 150 + 100 = -10.
  for (const Case& one :
       {Case{10, 30, 0, 0}, {44, 0, 4, 0.2f}, {100, 0, 60, 0.4f}, {150, -10, 100, 0.4f}}) {
    window.plant_scroll("view").jump_y(one.offset, false);
    window.frame();
    EXPECT_EQ(window.box("header").y, one.top);
    EXPECT_EQ(window.part<PaintRecords>().sticky_shifts.at(window.index("header")), one.shift);
    const std::vector<Instance> shadows = instances_of(window, Kind::Shadow);
    EXPECT_FLOAT_EQ(shadows.empty() ? 0 : shadows[0].fill.a, one.shadow);
    // This lies within the 30 pixels of the top fade, so pure blue shows that the fade does not
    // cover the header.
    EXPECT_EQ(screen.draw().at(20, static_cast<int>(one.top) + 12), kShowsBlue);
  }
}

TEST(Anchors, AnOverlayFollowsItsAnchorsScrollAndScale) {
  Harness<float> window(
      [](const float& zoom) {
        El list = el::column(block(40, 60, kGreen), block(40, 20, kRed).key("anchor"),
                             block(40, 400, kGreen));
        return page(el::column(std::move(list))
                        .h(100)
                        .ml(20)
                        .scroll_y()
                        .origin(0, 0)
                        .scale(zoom)
                        .key("view"),
                    block(30, 10, kBlue)
                        .anchored("anchor", el::Side::Below, el::Align::Start, 4)
                        .key("menu"));
      },
      1, window_of({400, 300}));
  window.plant_scroll("view").jump_y(25, false);
  window.frame();
  // The anchor ends at 80 in the content and at 55 after scrolling; the gap of 4 gives 59.
  EXPECT_EQ(window.box("menu"), (Rect{20, 59, 30, 10}));
  window.update([](float& zoom) { zoom = 2; });
  window.settle();
  // The view scales about its own corner, so the left edge stays at 20, while the offset, gap and
  // size double: 59 × 2 = 118.
  EXPECT_EQ(window.box("menu"), (Rect{20, 118, 60, 20}));
}

TEST(Loops, OnlyOneThatCanBeSeenCostsFrames) {
  const auto pulsing = [](double delay) {
    return block(20, 20, kRed).looping({weft_motion::loop::Pulse{0, 1}, 1, delay});
  };
  Still shown([&] { return page(pulsing(0)); });
  shown.run_for(1);
  EXPECT_TRUE(shown.frame());
  const float alpha = instances(shown).back().fill.a;
  shown.run_for(0.2);
  EXPECT_NE(instances(shown).back().fill.a, alpha);

  // One loop lies far below and the other is all but transparent, so neither may ask for another
  // frame.
  Still hidden(
      [&] { return page(pulsing(0).absolute(0, 400), el::row(pulsing(0)).opacity(0.002f)); });
  EXPECT_FALSE(hidden.frame());

  Still waiting([&] { return page(pulsing(0.5), pulsing(0.3)); });
  EXPECT_FALSE(waiting.frame());
  // The earlier of the two delays decides. Without a wake the 0 would fail the check.
  EXPECT_NEAR(waiting.part<Timeline>().next_wake().value_or(0), 0.3, 2 * kFrame);
}

TEST(Painter, PaintingAndScrollingAllocateNothing) {
  Still window([] {
    El rows = el::column();
    for (int row = 0; row < 60; ++row) {
      rows.child(
          el::row(el::text("Row " + std::to_string(row))).h(20).fill(kRed).opacity(0.9f).hit());
    }
    return page(el::column(std::move(rows)).h(200).scroll_y().scroll_fade(20).key("view"));
  });
  ScrollState& scroll = window.plant_scroll("view");
  const auto sweep = [&] {
    for (scroll.y.offset = 0; scroll.y.offset < 1000; scroll.y.offset += 33) {
      window.plant<Painter>().paint();
    }
  };
  // The first sweep lets the buffers grow to what these offsets need; only the second, over the
  // same offsets, is counted.
  sweep();
  const std::size_t before = ::test::allocation_count();
  sweep();
  EXPECT_EQ(::test::allocation_count(), before);
}

}  // namespace
}  // namespace weft::runtime::test
