/*
 * Checks clips, layers and cached layers from two sides: the instances a window paints and the
 * pixels Screen draws from them. Where a look is hard to state in numbers, a second window draws
 * the same thing in a simpler way and the two pictures are compared. The cached layer tests depend
 * on order: a frame that paints the content has to be drawn by the Screen before a later frame can
 * show it from a texture. The number of instances then tells which of the two happened.
 */
#include <numbers>

#include "weft/events/live.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/paint/specimen.h"
#include "weft/runtime/scroll/scroll_state.h"

namespace weft::runtime::test {
namespace {

El clipping(float width, float height, float radius, El child) {
  return el::row(std::move(child)).size(width, height).radius(radius).clip();
}

// A rounded clip sits inside another of 100 by 100 with radius 20. If what they leave is itself a
// box with its own corner radii, no layer is expected; otherwise one is. In the third case the
// inner corner at (2, 2) is about 25 from the centre of the outer curve, (20, 20), so the curve
// cuts it off.
TEST(Clips, ALayerIsUsedOnlyWhereOneInstanceCannotCarryBoth) {
  struct Case {
    Rect inner;
    float inner_radius;
    std::size_t layers;
    /// The red that shows, where one box can draw it.
    std::optional<std::pair<Rect, Corners>> shown = std::nullopt;
  };
  for (const Case& one : {
           // clear of the corners
           Case{{30, 30, 40, 40}, 10, 0, {{{30, 30, 40, 40}, Corners::all(10)}}},
           // sharing two of them
           Case{{0, 0, 100, 50}, 0, 0, {{{0, 0, 100, 50}, {20, 20, 0, 0}}}},
           Case{{2, 2, 60, 60}, 0, 1},  // cutting through one
           Case{{-9, -9, 60, 60}, 30, 1},
       }) {
    Still window([&] {
      const Rect& inner = one.inner;
      return page(
          clipping(100, 100, 20,
                   clipping(inner.width, inner.height, one.inner_radius, block(200, 200, kRed))
                       .absolute(inner.x, inner.y)));
    });
    EXPECT_EQ(instances_of(window, Kind::LayerBegin).size(), one.layers) << one.inner.x;
    const Picture picture = Screen(window).draw();
    // The red block is 200 by 200, so white here and at (75, 75) comes from the clips alone. (3,
    // 3) lies outside the outer curve of radius 20, and (75, 75) is past the inner clip in each
    // case.
    EXPECT_EQ(picture.at(3, 3), kShowsWhite) << one.inner.x;
    EXPECT_EQ(picture.at(35, 35), kShowsRed) << one.inner.x;
    EXPECT_EQ(picture.at(75, 75), kShowsWhite) << one.inner.x;
    if (!one.shown) continue;
    Still reference([&] {
      const auto& [rect, radii] = *one.shown;
      return page(block(rect.width, rect.height, kRed).radii(radii).absolute(rect.x, rect.y));
    });
    EXPECT_TRUE(renders_alike(window, reference)) << one.inner.x;
  }
}

// The shadow falls outside the element, so the element's own clip would cut it away. The glyphs
// are the content, and they must carry that clip.
TEST(Clips, AnElementClipsItsContentButNotItsOwnShadow) {
  Still window([] {
    return page(el::text("Wide words").color(kRed).size(20, 20).clip().shadow(kBlue, 30, 0));
  });
  EXPECT_EQ(box_filled(window, kBlue).clip, display::unbounded);
  EXPECT_EQ(instances_of(window, Kind::Glyph).at(0).clip, (display::Bounds{0, 0, 20, 20}));
}

// The quarter turn takes the red strip from the top of the clip to its right side, x from 60 to
// 100, where it crosses the blue block. Unraised it lies under the blue. Raised it lies above, but
// still turned, clipped and at half opacity.
TEST(Layers, ARaisedElementComesLastButKeepsWhatItsAncestorsDoToIt) {
  const auto view = [](bool raise) {
    return page(clipping(100, 100, 30, block(200, 40, kRed).raise(raise))
                    .rotate(std::numbers::pi_v<float> / 2)
                    .opacity(0.5f),
                block(20, 20, kBlue).absolute(70, 40));
  };
  Still plain([&] { return view(false); });
  Still raised([&] { return view(true); });
  const Picture below = Screen(plain).draw();
  const Picture above = Screen(raised).draw();
  EXPECT_EQ(below.at(80, 50), kShowsBlue);
  EXPECT_NEAR(above.at(80, 50)[0], 127, 1);
  // Away from the blue, raising must change nothing. (80, 80) is on the strip, (98, 98) is cut off
  // by the rounded corner, (80, 110) is where the strip would go on without the clip, and (20, 20)
  // is beside it.
  for (const auto& [x, y] : {std::pair{80, 80}, {98, 98}, {80, 110}, {20, 20}}) {
    EXPECT_NEAR(above.at(x, y)[1], below.at(x, y)[1], 1) << x << ", " << y;
  }
  // Half red over white. This makes sure that the loop above didn't merely compare white with
  // white.
  EXPECT_NEAR(above.at(80, 80)[1], 127, 1);
}

TEST(Layers, NestedTurnsComposeOnScreenAndInTheRecords) {
  constexpr float kQuarter = std::numbers::pi_v<float> / 2;
  Still window([] {
    return page(el::row(el::row(block(10, 20, kRed).key("mark")).size(40, 40).rotate(kQuarter))
                    .size(100, 100)
                    .rotate(kQuarter));
  });
  // The inner turn takes it to (20, 0, 20, 10), the outer one on from there.
  const Rect box = window.box("mark");
  EXPECT_NEAR(box.x, 90, 0.01f);
  EXPECT_NEAR(box.y, 20, 0.01f);
  EXPECT_NEAR(box.height, 20, 0.01f);
  Still placed([] { return page(block(10, 20, kRed).absolute(90, 20)); });
  EXPECT_TRUE(renders_alike(window, placed));
}

// y only moves the cached layer, while fill changes what its texture holds. The tests rely on that
// difference.
struct Card {
  float y = 0;
  Color fill = kRed;
  int presses = 0;
};

// Motion is off, so an update shows its final position in the very next frame instead of passing
// through others on the way.
El cached_card(const Card& card) {
  return page(
             el::column(block(50, 20, card.fill).key("button").help("Go").on_press([](Card& state) {
               ++state.presses;
             }),
                        el::text("Cached").color(kBlack))
                 .absolute(0, card.y)
                 .cache_layer())
      .no_motion();
}

/// Without the page's own box.
std::size_t drawn(Window& window) {
  // Two instances are the begin and end of a layer shown from its texture; more than two mean that
  // its content was painted. The page must have painted its box, as the subtraction would wrap
  // around on an empty list.
  return instances(window).size() - 1;
}

// The second frame leaves the content out of the list, but the glyph count, the help target and
// the press handler must carry over from the frame that painted it.
TEST(CachedLayers, AnUnchangedOneCostsTwoInstancesAndStillTakesClicks) {
  Harness<Card> window(cached_card, {}, window_of({200, 100}));
  Screen screen(window);
  const Picture first = screen.draw();
  const std::size_t glyphs = window.part<PaintRecords>().glyph_count;
  EXPECT_GT(drawn(window), 2U);

  window.frame();
  EXPECT_EQ(drawn(window), 2U);
  EXPECT_FALSE(instances_of(window, Kind::LayerBegin).at(0).is_plus_lighter());
  EXPECT_EQ(screen.draw().distance(first), 0);
  EXPECT_EQ(window.part<PaintRecords>().glyph_count, glyphs);
  EXPECT_EQ(window.part<PaintRecords>().help_targets.size(), 1U);
  window.click("button");
  EXPECT_EQ(window.state.presses, 1);
}

TEST(CachedLayers, MovingKeepsTheTextureAndAnyOtherChangeReplacesIt) {
  // Starts with the top ten rows above the window. After the move to 30, the pixel at (5, 32)
  // shows row 2 of the block, so the texture must also hold what was out of sight when it was
  // made.
  Harness<Card> window(cached_card, {.y = -10}, window_of({200, 100}));
  Screen screen(window);
  screen.draw();

  window.update([](Card& card) { card.y = 30; });
  EXPECT_EQ(drawn(window), 2U);
  EXPECT_EQ(screen.draw().at(5, 32), kShowsRed);

  window.update([](Card& card) { card.fill = kBlue; });
  window.settle();
  EXPECT_GT(drawn(window), 2U);
  EXPECT_EQ(screen.draw().at(5, 32), kShowsBlue);

  // Nothing in the card has changed, but its texture is gone, so its content has to be painted
  // again.
  window.runtime.forget_resident_layers();
  window.frame();
  EXPECT_GT(drawn(window), 2U);
}

// A live text, a live fill and a scroll offset change without an update of the window's state.
// Each sits in its own cached layer, which must notice the change and not show the old texture.
TEST(CachedLayers, WhatChangesWithoutACommitDoesNotFreeze) {
  const live::LiveText words("a");
  const live::Live<Color> fill(kRed);
  Still window([&] {
    return page(
        el::row(el::live_text(words).color(kBlack).w(100)).h(20).cache_layer(),
        el::row(el::row().size(20, 20).live_fill(fill)).cache_layer(),
        el::row(el::column(block(20, 20, kRed), block(20, 20, kBlue)).h(20).scroll_y().key("view"))
            .cache_layer());
  });
  Screen screen(window);
  screen.draw();
  words.set("abc");
  fill.set(kBlue);
  window.plant_scroll("view").jump_y(20, false);
  window.frame();
  const Picture picture = screen.draw();
  // Three glyphs for "abc"; a reused texture would have kept the count at the one of "a".
  EXPECT_EQ(window.part<PaintRecords>().glyph_count, 3U);
  EXPECT_EQ(picture.at(10, 30), kShowsBlue);
  EXPECT_EQ(picture.at(10, 50), kShowsBlue);
}

// The empty row paints nothing, not even a layer's begin and end. The block 4097 tall is painted
// directly, so the red and blue boxes are the two instances. The root is a plain column without a
// box of its own.
TEST(CachedLayers, EmptyAndOversizedOnesAreNotCached) {
  Still window([] {
    return el::column(el::row().size(20, 20).cache_layer(),
                      block(20, 4097, kRed).child(block(5, 5, kBlue)).cache_layer());
  });
  EXPECT_EQ(instances(window).size(), 2U);
}

// Redrawing at each step of a moving scale would defeat the cache, so the old texture is stretched
// until the scale has held still for some frames.
TEST(CachedLayers, ATextureIsStretchedWhileItsScaleMovesAndRedrawnAfterwards) {
  const live::Live<float> scale(1);
  Still window([&] {
    return page(el::row(block(40, 40, kRed).cache_layer()).origin(0, 0).live_scale(scale));
  });
  Screen screen(window);
  screen.draw();
  scale.set(2);
  window.frame();
  EXPECT_EQ(drawn(window), 2U);
  // The block is 40 wide, so red at 70 can only come from the stretched picture. The scaling
  // origin at (0, 0) keeps its top left corner in place.
  EXPECT_EQ(screen.draw().at(70, 70), kShowsRed);

  const auto stretched = instances_of(window, Kind::LayerBegin).at(0).cache_key();
  EXPECT_GE(window.settle(), 5);
  // A new key means a new texture. The box within is now recorded at 80 by 80, at full resolution
  // instead of stretched.
  EXPECT_NE(instances_of(window, Kind::LayerBegin).at(0).cache_key(), stretched);
  EXPECT_EQ(box_filled(window, kRed).rect, (Rect{0, 0, 80, 80}));
}

TEST(CachedLayers, EverythingLooksTheSameFromATexture) {
  for (float scale : {1.0f, 1.5f, 2.0f}) {
    Still direct([] { return page(specimen()); }, window_of({640, 420}, scale));
    Still cached([] { return page(specimen().cache_layer()); }, window_of({640, 420}, scale));
    const Picture expected = Screen(direct).draw();
    expected.keep("specimen-" + std::to_string(static_cast<int>(scale * 100)));

    // The first draw fills the texture and the next frame shows it. Going through a texture may
    // round colours differently, hence the allowance of 2.
    Screen screen(cached);
    screen.draw();
    cached.frame();
    EXPECT_EQ(drawn(cached), 2U);
    EXPECT_LE(screen.draw().distance(expected), 2) << scale;
  }
}

// A card of overlapping parts, large enough for its fade to be worth a picture.
El fading_card(const bool& shown, const Color& inner) {
  El root = page();
  if (shown) {
    root.child(block(160, 120, kRed)
                   .key("card")
                   .child(block(80, 60, inner).absolute(40, 30))
                   .child(el::text("Fades").color(kBlack).absolute(8, 8)));
  }
  return root;
}

TEST(CachedLayers, AFadeDrawsItsSubtreeOnceAndThenShowsThePictureAtEachOpacity) {
  struct Shown {
    bool on = false;
    Color inner = kBlue;
  };
  Harness<Shown> window([](const Shown& state) { return fading_card(state.on, state.inner); }, {},
                        window_of({200, 140}));
  Screen screen(window);
  screen.draw();
  window.update([](Shown& state) { state.on = true; });
  screen.draw();
  // Draws the current frame and compares it with the same card under a plain opacity. The fade
  // moves on with each frame, so the opacity is read from the layer itself. It must lie strictly
  // between 0 and 1, or the fade would not be under way.
  const auto faded_alike = [&](const char* when) {
    const float opacity = instances_of(window, Kind::LayerBegin).at(0).layer_opacity();
    EXPECT_GT(opacity, 0) << when;
    EXPECT_LT(opacity, 1) << when;
    Still reference(
        [&] {
          return page(block(160, 120, kRed)
                          .child(block(80, 60, window.state.inner).absolute(40, 30))
                          .child(el::text("Fades").color(kBlack).absolute(8, 8))
                          .opacity(opacity));
        },
        window_of({200, 140}));
    EXPECT_LE(screen.draw().distance(Screen(reference).draw()), 2) << when;
  };

  window.frame();
  EXPECT_EQ(drawn(window), 2U) << "the picture, at the fade's opacity";
  faded_alike("reused");

  // What the picture shows changes, so it is drawn again, and then used for the rest of the fade.
  window.update([](Shown& state, el::Tx& tx) {
    // Made instant so that the colour arrives at once. A gradual change would alter the picture in
    // each frame, and the next one could not reuse it.
    state.inner = kGreen;
    tx.instant();
  });
  EXPECT_GT(drawn(window), 2U);
  // Also draws the screen, which makes the new picture that the following frame reuses. Without
  // this draw the count of 2 below would not hold.
  faded_alike("drawn again");
  window.frame();
  EXPECT_EQ(drawn(window), 2U);

  window.settle();
  EXPECT_GT(drawn(window), 2U) << "at rest it is drawn as it is";
  EXPECT_TRUE(instances_of(window, Kind::LayerBegin).empty());
}

}  // namespace
}  // namespace weft::runtime::test
