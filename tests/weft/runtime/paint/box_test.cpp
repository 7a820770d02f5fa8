/*
 * Paints small windows and checks the result in two ways: as the instances in the display list,
 * which show what is drawn and with which numbers, and as pixels from Screen, which show how
 * overlapping things blend. Some tests also read the probe, which reports the paint of an element
 * by its path. Where a test changes scene, environment or live values by hand, it paints, draws or
 * runs a frame afterwards, so that the change can show.
 */
#include <algorithm>
#include <cmath>

#include "weft/el/shape.h"
#include "weft/events/live.h"
#include "weft/runtime/inspect/element_list.h"
#include "weft/runtime/inspect/probe.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/paint/screen.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/live_values.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime::test {
namespace {

using display::Premul;
using weft_motion::PropId;

TEST(BoxPaint, OpacityTakesALayerOnlyWhenThingsOverlap) {
  Still alone([] { return el::column(block(40, 40, kRed).opacity(0.5f)); });
  ASSERT_EQ(instances(alone).size(), 1U);
  // Colours are premultiplied, so half opacity halves red along with alpha, and a lone box needs
  // no layer.
  EXPECT_EQ(instances(alone)[0].fill, (Premul{0.5f, 0, 0, 0.5f}));

  // Fading takes colour, never width: the border and the padding inside it keep their size.
  const auto bordered = [](float opacity) {
    return el::column(el::text("Hi").color(kBlack).padding(6).border(kRed, 4).opacity(opacity));
  };
  Still faint([&] { return bordered(0.5f); }, window_of({400, 300}, 2));
  Still solid([&] { return bordered(1); }, window_of({400, 300}, 2));
  // Leaves the colours out, since these are what fading may change.
  const auto geometry = [](Window& window) {
    std::vector<std::tuple<Kind, float, Rect>> found;
    for (const Instance& instance : instances(window)) {
      found.emplace_back(instance.kind(), instance.params.x, instance.rect);
    }
    return found;
  };
  EXPECT_TRUE(instances_of(faint, Kind::LayerBegin).empty());
  EXPECT_EQ(geometry(faint), geometry(solid));
  // The border of 4 points is 8 pixels wide at a scale of 2.
  EXPECT_EQ(std::get<1>(geometry(solid).at(0)), 8);

  Still parent([] {
    return page(block(40, 40, kRed).opacity(0.5f).child(block(40, 40, kBlue).absolute(20, 20)));
  });
  ASSERT_EQ(instances_of(parent, Kind::LayerBegin).size(), 1U);
  const Picture picture = Screen(parent).draw();
  // The child hides the parent, and is not cut off where it sticks out.
  EXPECT_EQ(picture.at(30, 30), picture.at(55, 55));
  // Blue at half opacity over white gives 127 red and 255 blue. Without the layer, the child would
  // blend with the faded red parent instead, and blue would come to about 191 where the two
  // overlap.
  EXPECT_NEAR(picture.at(30, 30)[0], 127, 1);
  EXPECT_EQ(picture.at(30, 30)[2], 255);
}

TEST(BoxPaint, DimFadesASubtreeOnceHoweverDeepItGoes) {
  // Each level would fade again if dimming reached the descendants' own opacity too.
  Still dimmed(
      [] { return el::column(el::column(el::column(block(40, 40, kRed)))).dim(0.5f).dim(0.8f); });
  ASSERT_EQ(instances(dimmed).size(), 1U);
  // The two factors multiply to 0.5 * 0.8 = 0.4, and the levels in between add nothing.
  EXPECT_EQ(instances(dimmed)[0].fill, (Premul{0.4f, 0, 0, 0.4f}));
}

TEST(BoxPaint, BandsDrawTheSamePixelsAsTheWholeInstance) {
  struct Case {
    El (*build)();
    Kind kind;
  };
  for (const Case& one : {
           Case{[] { return el::row().size(300, 200).radius(8).border(kRed, 2); }, Kind::Box},
           Case{[] {
                  return el::row().size(300, 200).radius(20).continuous_corners().border(kRed, 9);
                },
                Kind::Box},
           Case{[] { return block(300, 200, kRed).radius(12).shadow(kBlack, 6, 16); },
                Kind::Shadow},
       }) {
    Still window([&] { return el::column(one.build()).padding(40); });
    ASSERT_EQ(instances_of(window, one.kind).size(), 4U);
    Screen screen(window);
    runtime_tests::EnvWriter::edit(window.runtime).transparent = true;
    const Picture banded = screen.draw();

    // Turns the four bands back into one instance: three are erased, and clearing uv makes the
    // first cover the whole shape again. A distance of 0 means that the two pictures are the same
    // pixel by pixel.
    std::vector<Instance>& list = window.plant<display::DisplayList>().instances;
    list.erase(list.begin() + 1, list.begin() + 4);
    list[0].uv = {};
    EXPECT_EQ(banded.distance(screen.draw()), 0);
  }

  Still small([] { return el::column(el::row().size(100, 100).radius(8).border(kRed, 2)); });
  EXPECT_EQ(instances(small).size(), 1U);
}

TEST(BoxPaint, AShadowDoesNotShowThroughAFadingBox) {
  Still window([] { return page(block(80, 80, kWhite).shadow(kBlack, 10, 4).opacity(0.5f)); });
  const Picture picture = Screen(window).draw();
  // Half of a white box over a white page stays white, so a shadow showing through it would darken
  // this pixel. The second one lies just below the box, where the black shadow is itself at half
  // opacity.
  EXPECT_EQ(picture.at(40, 40), kShowsWhite);
  EXPECT_NEAR(picture.at(40, 83)[0], 127, 3);
}

TEST(BoxPaint, OnlyWhatCanReachTheClipIsDrawn) {
  const auto count = [](El box) {
    // The view function may run more than once, so it hands out a copy and leaves `box` whole.
    Still window([&] { return el::column(el::row(box.clone()).size(100, 100).clip()); });
    return instances(window).size();
  };
  EXPECT_EQ(count(block(20, 20, kRed).absolute(0, 102)), 1U);
  EXPECT_EQ(count(block(20, 20, kRed).absolute(0, 103)), 0U);
  // The box alone is out of reach at 103, but its shadow reaches up into the clip, and then both
  // are drawn.
  EXPECT_EQ(count(block(20, 20, kRed).absolute(0, 103).shadow(kBlack, -8, 2)), 2U);
  EXPECT_EQ(count(block(20, 20, kRed).opacity(0.001f)), 0U);
  EXPECT_EQ(count(el::row(el::text("Hidden")).shadow(kBlack, 2, 4).hidden()), 0U);
  // A child can be in view while its parent is not.
  EXPECT_EQ(count(block(20, 20, kRed).absolute(0, 150).child(block(9, 9, kBlue).offset(0, -99))),
            1U);
}

TEST(BoxPaint, TintsLieOverTheFillAndOverGradients) {
  Still window([] {
    return el::column(block(40, 40, kWhite).hover(kRed).key("plain"),
                      block(40, 40, kWhite).gradient(kBlue, kBlue).hover(kRed).key("graded"));
  });
  auto& scene = window.plant<weft_motion::Scene>();
  for (const char* name : {"plain", "graded"}) {
    // Sets the hover halfway by hand. Painting follows directly, without a frame, so white mixed
    // with red gives exactly (1, 0.5, 0.5), and blue mixed with red gives 127 in both channels.
    scene.set(window.node(name).id, PropId::Hover, weft_motion::SettleClass::Opacity, 0.5f);
  }
  window.plant<Painter>().paint();
  EXPECT_EQ(instances(window)[0].fill, (Premul{1, 0.5f, 0.5f, 1}));
  const Rgb graded = Screen(window).draw().at(20, 60);
  EXPECT_NEAR(graded[0], 127, 1);
  EXPECT_NEAR(graded[2], 127, 1);

  const Paint probed = paints(window.tree(), window.part<LayerOrder>(), window.part<LiveValues>(),
                              scene, window.part<PaintRecords>())
                           .at({window.node("plain").path.str(), false});
  EXPECT_EQ(probed.fill, (Color{1, 0.5f, 0.5f, 1}));
  EXPECT_EQ(probed.hover, 0.5f);
}

// A live fill stands beside the committed node, which keeps the view's own fill: what is painted,
// probed and listed is the live colour, before and after a commit that keeps the binding.
TEST(BoxPaint, ALiveFillIsShownBesideTheNodeThatKeepsTheViews) {
  // Stands before the window, whose view refers to it, so that it is destroyed after the window.
  const live::Live<Color> fill(kBlue);
  Harness<int> window(
      [&](const int&) { return el::column(block(40, 40, kRed).key("box").live_fill(fill)); });
  const auto shown = [&](Color expected) {
    // A new live value needs a frame to be picked up; no commit is involved.
    window.frame();
    window.settle();
    EXPECT_EQ(window.node("box").visual.fill, kRed);
    EXPECT_EQ(window.fill("box"), expected);
    ASSERT_EQ(instances(window).size(), 1U);
    EXPECT_EQ(instances(window)[0].fill, (Premul{expected.r, expected.g, expected.b, 1}));
    const std::string path = window.node("box").path.str();
    EXPECT_EQ(paints(window.tree(), window.part<LayerOrder>(), window.part<LiveValues>(),
                     window.part<weft_motion::Scene>(), window.part<PaintRecords>())
                  .at({path, false})
                  .fill,
              expected);
    const auto elements = window.part<ElementList>().elements();
    const auto box = std::ranges::find(elements, path, &ElementInfo::path);
    // A failed ASSERT returns from this lambda only, and the calls after it still run.
    ASSERT_NE(box, elements.end());
    EXPECT_EQ(box->fill, expected);
  };
  shown(kBlue);
  fill.set(kWhite);
  shown(kWhite);
  window.update([](int& count) { ++count; });
  shown(kWhite);
}

TEST(BoxPaint, TheProbeReadsWhatAViewerSees) {
  Still window([] {
    return el::column(
        block(40, 40, kRed).opacity(0.5f).border(kBlue, 0).shadow(kBlack, -3, 8).raise().key("box"),
        el::row(el::text("a").color(kBlue).key("text")).blur(2));
  });
  const Paints all = paints(window.tree(), window.part<LayerOrder>(), window.part<LiveValues>(),
                            window.part<weft_motion::Scene>(), window.part<PaintRecords>());
  const Paint& box = all.at({window.node("box").path.str(), false});
  const Paint& text = all.at({window.node("text").path.str(), false});
  // The box's opacity is folded into the alpha of its fill, and a border of width 0 reads as no
  // border. The text has no blur of its own and reports the one of the row around it.
  EXPECT_EQ(box.fill, kRed.with_alpha(0.5f));
  EXPECT_EQ(box.border, Color{});
  EXPECT_EQ(box.shadow_blur, 11);
  EXPECT_GT(box.z, text.z);
  EXPECT_EQ(text.text_color, kBlue);
  EXPECT_EQ(text.blur, 2);
  // The results differ in one bit: 0x47b plus 0x100 is 0x57b. False as second argument leaves that
  // bit out, while an empty one keeps it.
  EXPECT_EQ(at_once(true, {}), 0x57b);
  EXPECT_EQ(at_once(true, false), 0x47b);
  EXPECT_EQ(at_once(false, true), 0x100);
}

TEST(BoxPaint, TheFocusShowsAsTheElementAsks) {
  Still window([] {
    return el::column(el::row().size(40, 20).radius(4).focusable().key("default"),
                      el::row().size(40, 20).focusable().focus_ring(kRed, 2, 1),
                      el::row().size(40, 20).focusable().focus_highlight(kBlue));
  });
  window.focus("default");
  // Focus alone draws nothing. The keys below make it visible as they move it.
  window.plant<KeyboardState>().focus_visible = false;
  window.frame();
  EXPECT_TRUE(instances(window).empty());

  window.key(Key::Tab);
  ASSERT_EQ(instances(window).size(), 1U);
  // The second row lies at y = 20, and its ring of 2 with a gap of 1 reaches 3 points out on each
  // side, so 40 by 20 becomes 46 by 26.
  EXPECT_EQ(instances(window)[0].rect, (Rect{-3, 17, 46, 26}));
  EXPECT_EQ(instances(window)[0].border, (Premul{1, 0, 0, 1}));

  window.key(Key::Tab, kShift);
  ASSERT_EQ(instances(window).size(), 1U);
  EXPECT_EQ(instances(window)[0].rect, (Rect{-3, -3, 46, 26}));
  // The default ring also reaches 3 points out, and its corners grow with it: 4 + 3 = 7.
  EXPECT_EQ(instances(window)[0].radii, Corners::all(7));

  // Going back from the first element wraps round to the last, whose highlight fills the box
  // itself and adds nothing around it.
  window.key(Key::Tab, kShift);
  ASSERT_EQ(instances(window).size(), 1U);
  EXPECT_EQ(box_filled(window, kBlue).rect, (Rect{0, 40, 40, 20}));
}

TEST(BoxPaint, AFrameHasAtMostFourMaterialsAndFourBackdropBlurs) {
  Still window([] {
    El root = el::column();
    for (int count = 0; count < 5; ++count) {
      root.child(el::row().size(40, 40).material(1).backdrop_blur(4));
    }
    return root;
  });
  EXPECT_EQ(instances_of(window, Kind::BackdropBlur).size(), 4U);
  EXPECT_EQ(window.part<PaintRecords>().materials.size(), 4U);
  EXPECT_EQ(instances_of(window, Kind::Box).size(), 5U);

  window.runtime.post(host_command::ShowMaterialsNatively{true});
  window.frame();
  // Four materials are now shown by the host and need no box here. The fifth is over the limit, so
  // it is still painted, with a nearly opaque fill.
  ASSERT_EQ(instances_of(window, Kind::Box).size(), 1U);
  EXPECT_EQ(instances_of(window, Kind::Box)[0].fill.a, 0.94f);

  window.runtime.post(host_command::TintNativeMaterials{true});
  window.frame();
  const std::vector<Instance> tinted = instances_of(window, Kind::Box);
  ASSERT_EQ(tinted.size(), 5U) << "the desktop only blurs, so the four shown are tinted still";
  // The fifth keeps its denser fill, so four of the five are below 0.9.
  EXPECT_EQ(std::ranges::count_if(tinted, [](const Instance& box) { return box.fill.a < 0.9f; }),
            4);
}

TEST(BoxPaint, AFadingEffectGetsALayerAndKeepsItsScale) {
  Still window(
      [] { return el::column(el::row().size(40, 40).effect({.amount = 3}).opacity(0.5f)); },
      window_of({100, 100}, 2));
  ASSERT_EQ(instances(window).size(), 3U);
  EXPECT_EQ(instances(window)[0].layer_opacity(), 0.5f);
  // The amount of 3 points becomes an outset of 6 pixels at a scale of 2, inside the layer that
  // carries the opacity.
  EXPECT_EQ(instances(window)[1].as_effect_slot().outset, 6);
  EXPECT_EQ(instances(window)[1].as_effect_slot().scale, 2);
}

TEST(BoxPaint, TheClearColourIsTheRootsMadeOpaque) {
  Still window([] { return el::column().fill({0.5f, 0.5f, 0.5f, 0.2f}); });
  const auto clear = [&] { return window.part<Painter>().clear_color(); };
  // The root's alpha of 0.2 is dropped. With blend_srgb on, the linear 0.5 is encoded as sRGB,
  // about 0.7354; with it off, the value passes unchanged.
  EXPECT_NEAR(clear()[0], 0.7354f, 1e-4f);
  runtime_tests::EnvWriter::edit(window.runtime).blend_srgb = false;
  EXPECT_EQ(clear(), (std::array{0.5f, 0.5f, 0.5f, 1.0f}));
  runtime_tests::EnvWriter::edit(window.runtime).transparent = true;
  EXPECT_EQ(clear(), (std::array<float, 4>{}));
}

TEST(ShapePaint, ConcavePolygonsAreCoveredExactlyOnce) {
  // A U, with a point in the middle of its base; tried from every corner and both ways round.
  std::vector<Point> points{{0, 0},  {20, 0},  {20, 40}, {40, 40}, {40, 0},
                            {60, 0}, {60, 60}, {30, 60}, {0, 60}};
  // Moves the starting corner on by one each time. After nine attempts the order is reversed, so
  // the other nine go round the other way.
  for (std::size_t attempt = 0; attempt < 2 * points.size(); ++attempt) {
    std::ranges::rotate(points, points.begin() + 1);
    if (attempt == points.size()) std::ranges::reverse(points);
    Still window([&] {
      return el::column(
          el::shape({.ops = {Shape::Fill{points, kRed}}, .view = {60, 60}}).size(60, 60));
    });
    float area = 0;
    for (const Instance& triangle : instances_of(window, Kind::Triangle)) {
      const auto [ax, ay, bx, by] = triangle.radii;
      // A triangle keeps two corners in `radii` and the third in `uv`; half the cross product of
      // two sides is its area. Taking the absolute value each time makes overlaps add up instead
      // of cancelling out. The outer square less the notch gives 3600 - 800 = 2800.
      area += std::abs((bx - ax) * (triangle.uv.y - ay) - (by - ay) * (triangle.uv.x - ax)) / 2;
    }
    EXPECT_EQ(area, 60 * 60 - 20 * 40) << attempt;
  }
}

TEST(ImagePaint, AnImageIsFittedIntoItsBoxAndFollowsItsPixels) {
  Pixels pixels;
  pixels.set(2, 1, {255, 0, 0, 255, 255, 0, 0, 255});
  Still window([&] { return page(el::image(pixels).size(40, 40).cache_layer()); });
  Screen screen(window);
  // Two pixels by one, fitted into 40 by 40, fill the width and a height of 20, centred with 10
  // above.
  EXPECT_EQ(instances_of(window, Kind::Image).at(0).rect, (Rect{0, 10, 40, 20}));
  EXPECT_EQ(screen.draw().at(20, 20), kShowsRed);

  // The view refers to the same pixels and its state is unchanged, so the cached layer has to
  // notice the new content by itself.
  pixels.set(2, 1, {0, 0, 255, 255, 0, 0, 255, 255});
  window.frame();
  EXPECT_EQ(screen.draw().at(20, 20), kShowsBlue);
}

}  // namespace
}  // namespace weft::runtime::test
