/*
 * Checks how layer scopes become offscreen pictures, from the plan to the pixels. The planning
 * tests compare modes, bounds and sizes as plain numbers; the pool tests hand made-up layers to a
 * target pool; the rest record a display list on a Stage, render it and probe pixels. Cached
 * layers join the two halves: a key's picture has to be drawn in one frame before a later one can
 * leave its content out. Frames within a test therefore depend on the targets that earlier frames
 * left.
 */
#include <numbers>

#include <gmock/gmock.h>

#include "weft/render/backdrop_blur.h"
#include "weft/render/layer_blur.h"
#include "weft/render/layer_plan.h"
#include "weft/render/stage/stage.h"
#include "weft/render/target_pool.h"

namespace weft::render {
namespace {

using namespace display;
using testing::ElementsAre;
using testing::Pair;

// Half opacity is the default, so a test that wants a scope without any effect passes `{}`.
Instance layer(Rect rect, LayerStyle style = {.opacity = 0.5f}, Bounds clip = unbounded) {
  return Instance::begin_layer(rect, clip, style);
}

std::vector<Layer> plan(const std::vector<Instance>& markers, uint32_t max_side = 4096) {
  std::vector<uint32_t> indices;
  for (uint32_t index = 0; index < markers.size(); ++index) indices.push_back(index);
  std::vector<Layer> layers;
  plan_layers({markers}, indices, {{800, 600}, max_side}, layers);
  return layers;
}

/// The plan for the innermost of some nested layers.
Layer plan_nested(std::vector<Instance> begins, uint32_t max_side = 4096) {
  // Two begins become two begins and two ends, which balances the scopes. No scope opens after the
  // last begin, so the last layer planned is the innermost.
  begins.resize(2 * begins.size(), Instance::layer_end());
  return plan(begins, max_side).back();
}

TEST(LayerPlan, IsolatesOnlyWhatNeedsIt) {
  constexpr Rect rect{10, 10, 100, 100};
  const Instance plain = layer(rect, {});
  // The mode expected is that of each row's last begin, so an outer layer's effect on it shows:
  // plain content under a plus-lighter layer is isolated, and under zero opacity it is hidden.
  // Clips are given by their edges: {0, 0, 50, 50} cuts through the rect, while {60, 60, 40, 40}
  // is inside out and leaves nothing.
  const std::pair<std::vector<Instance>, LayerMode> cases[] = {
      {{plain}, LayerMode::InPlace},
      {{layer(rect), plain}, LayerMode::InPlace},
      {{layer(rect, {.plus_lighter = true}), plain}, LayerMode::Isolated},
      {{layer(rect, {}, {0, 0, 50, 50})}, LayerMode::Isolated},
      {{plain.turned(1, {50, 50})}, LayerMode::Isolated},
      {{plain.cached(rect, {1, 1})}, LayerMode::Isolated},
      {{layer(rect, {.opacity = 0}), plain}, LayerMode::Hidden},
      {{layer(rect, {.opacity = NAN})}, LayerMode::Hidden},
      {{layer({10, 10, 0, 100}, {.blur = 4})}, LayerMode::Hidden},
      {{layer({NAN, 10, 100, 100})}, LayerMode::Hidden},
      {{layer({900, 10, 100, 100})}, LayerMode::Hidden},
      {{layer(rect, {}, {60, 60, 40, 40})}, LayerMode::Hidden},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(plan_nested(cases[index].first).mode, cases[index].second) << "case " << index;
  }
}

TEST(LayerPlan, CoversNoMoreThanCanShow) {
  constexpr Rect tall{20.5f, -50'000, 100, 100'000};
  const Instance window = layer({0, 100, 200, 50});
  // Edges round outward, 20.5 to 20 and 120.5 to 121. A blur of 2 widens each side by 6, three
  // times its width. Turned on its side, the long layer meets the window's 0 to 200 between 25.5
  // and 225.5 of its own length, kept here from 24 to 227. A cached layer keeps its whole rect,
  // even what the window hides.
  const std::pair<std::vector<Instance>, Bounds> cases[] = {
      {{layer(tall)}, {20, 0, 121, 600}},
      {{window, layer(tall)}, {20, 100, 121, 150}},
      {{window, layer(tall, {}), layer(tall, {.blur = 2})}, {14, 94, 127, 156}},
      {{layer(tall, {}, {50, 10, 60.2f, 20})}, {50, 10, 61, 20}},
      // Its blur reaches into the frame from outside.
      {{layer({-20, 0, 18, 10}, {.blur = 2})}, {-6, -6, 4, 16}},
      // Lying on its side, it shows as much of its length as the parent is wide.
      {{window,
        layer({90, -50'000, 20, 100'000}).turned(std::numbers::pi_v<float> / 2, {100.5f, 125})},
       {90, 24, 110, 227}},
      {{window, layer({}).cached({-10, 0, 500, 900}, {1, 1})}, {-10, 0, 490, 900}},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(plan_nested(cases[index].first).bounds, cases[index].second) << "case " << index;
  }

  // The blur reaches 3 * 64 = 192 past the frame, from -192 to 992 across. That is 1184 wide where
  // 1000 is the most, so the left edge gives way, to -8.
  const Instance blurred = layer({-1e5f, -1e5f, 2e5f, 2e5f}, {.blur = 64});
  EXPECT_EQ(plan_nested({blurred}, 1000).bounds, (Bounds{-8, -192, 992, 792}));
  // At 5000 tall the rect exceeds the 4096 limit, and the layer loses its cache key.
  EXPECT_EQ(plan_nested({layer({}).cached({0, 0, 10, 5000}, {1, 1})}).key, std::nullopt);
}

TEST(LayerPlanDeathTest, ScopesMustBalance) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(plan({Instance::layer_end()}), "unbalanced layer end");
  EXPECT_DEATH(plan({layer({})}), "unclosed layer scope");
}

TEST(GaussianKernel, SumsToOneAndKeepsItsWidth) {
  for (const float sigma : {0.f, 0.001f, 0.5f, 1.f, 2.96f, 8.f}) {
    const GaussianKernel kernel = GaussianKernel::of(sigma);
    float sum = kernel.center_weight;
    float variance = 0;
    for (const auto& [offset, weight] : std::span(kernel.taps).first(kernel.tap_count)) {
      const float share = offset - std::floor(offset);
      sum += 2 * weight;
      // A tap between two texels stands for both. At 1.25 they are texel 1 with a share of 0.75
      // and texel 2 with 0.25, whose mean square is 1.75, the same as 1.25 * 1.25 + 0.25 * 0.75.
      // The factor 2 counts the mirrored tap.
      variance += 2 * weight * (offset * offset + share * (1 - share));
    }
    EXPECT_NEAR(sum, 1, 1e-5) << sigma;
    EXPECT_NEAR(std::sqrt(variance), sigma, 0.04 + sigma * 0.01);
  }
  EXPECT_EQ(LayerBlur({100, 100}, 3, false).pass_count(), 2U);
  EXPECT_EQ(LayerBlur({100, 103}, 12, false).reduced_size(), (gpu::Extent{25, 25}));
  EXPECT_EQ(LayerBlur({100, 3}, 100, false).reduced_size(), (gpu::Extent{12, 1}));
}

TEST(BackdropPlan, WidthIsContinuousInTheRadius) {
  const auto plan_for = [](float radius, Rect rect = {100, 100, 50, 50}) {
    return BackdropPlan::of(Instance::backdrop_blur({.rect = rect, .radius = radius}), {800, 600});
  };
  // A full share of the coarser level at one level has to look like no share at two, so the step
  // from 4.53 to 4.54 changes the level count without a jump in width.
  const std::tuple<float, uint32_t, float> cases[] = {{NAN, 1, 0},   {1, 1, 0},       {4.53f, 1, 1},
                                                      {4.54f, 2, 0}, {30, 4, 0.451f}, {200, 6, 1}};
  for (const auto& [radius, levels, share] : cases) {
    EXPECT_EQ(plan_for(radius)->levels, levels) << radius;
    EXPECT_NEAR(plan_for(radius)->coarse_share, share, 0.002) << radius;
  }
  // The region is the rect widened by 32 and cut at the frame's right edge, 800. The origin lies
  // at or before its corner on multiples of 16: 758 goes down to 752 and 68 to 64.
  EXPECT_EQ(plan_for(10, {790, 100, 50, 50})->region, (Bounds{758, 68, 800, 182}));
  EXPECT_EQ(plan_for(10, {790, 100, 50, 50})->origin, (Point{752, 64}));
  EXPECT_FALSE(plan_for(10, {900, 100, 50, 50}));
}

Layer isolated(float width, float height, std::optional<CacheKey> key = {}, bool elided = false) {
  // An end of 1 leaves no instance inside the scope, which is what an elided layer looks like; 2
  // leaves room for one.
  return {.end = elided ? 1U : 2U,
          .mode = LayerMode::Isolated,
          .bounds = {0, 0, width, height},
          .key = key};
}

TEST(TargetPool, ReusesTargetsThatAreNotWasteful) {
  const PipelineCache pipelines(shared_device());
  TargetPool pool(pipelines);
  // New targets have sides in steps of 64. A 64 by 64 layer fills half of the 128 by 64 target and
  // reuses it; 40 by 40 would fill only a fifth, so it gets a smaller one. At 65 tall, one row too
  // many forces 128.
  const std::tuple<Layer, gpu::Extent, uint64_t> frames[] = {
      {isolated(100, 30), {128, 64}, 1},  {isolated(120, 60), {128, 64}, 1},
      {isolated(64, 64), {128, 64}, 1},   {isolated(40, 40), {64, 64}, 2},
      {isolated(100, 65), {128, 128}, 3},
  };
  for (const auto& [planned, size, allocations] : frames) {
    pool.assign({&planned, 1});
    EXPECT_EQ(pool.uses()[0].target->picture.texture.size(), size);
    EXPECT_EQ(pool.stats().allocations, allocations);
  }
  pool.assign(std::vector{isolated(100, 30), isolated(100, 30)});
  EXPECT_NE(pool.uses()[0].target, pool.uses()[1].target);
}

TEST(TargetPool, EvictsTheOldestButNeverWhatAnElidedLayerNeeds) {
  constexpr uint64_t tile_bytes = 64 * 64 * 8;
  const PipelineCache pipelines(shared_device());
  TargetPool pool(pipelines, 4 * tile_bytes);
  ResidentLayers resident;
  const auto frame = [&](const std::vector<Layer>& layers) {
    pool.assign(layers);
    // Nothing is drawn here, so the flag is set by hand; it has to be set before the resident
    // layers are listed.
    for (const TargetUse& use : pool.uses()) use.target->is_drawn = true;
    pool.list_resident(resident);
  };

  frame({isolated(64, 64, CacheKey{1, 10}), isolated(64, 64, CacheKey{2, 20})});
  frame({isolated(64, 64, CacheKey{2, 20}, true)});
  // Three more tiles beside the two kept would make five against a budget of four. Key 1 was last
  // used a frame before key 2, so its tile goes.
  frame({isolated(192, 64)});
  EXPECT_THAT(resident, ElementsAre(Pair(2, 20)));
  EXPECT_EQ(pool.stats().bytes, 4 * tile_bytes);

  // This frame needs ten tiles, so the budget has to yield. The first layer would fit key 2's
  // target exactly, but the elided layer further on has no content to redraw it from.
  frame({isolated(64, 64), isolated(512, 64), isolated(64, 64, CacheKey{2, 20}, true)});
  EXPECT_FALSE(pool.uses()[2].redraw);
  EXPECT_THAT(resident, ElementsAre(Pair(2, 20)));
  pool.assign({});
  EXPECT_LE(pool.stats().bytes, 4 * tile_bytes);
}

class CachedLayer : public testing::Test {
 protected:
  /// Red on the left and blue on the right, or nothing at all when `elided`.
  Picture show(Rect rect, CacheKey key, bool elided) {
    stage.list.clear();
    stage.layer(layer(rect, {}).cached(rect, key), [&] {
      if (elided) return;
      stage.box(rect, blue);
      stage.layer(layer(rect, {}, Bounds::of(rect)),
                  [&] { stage.box({rect.x, rect.y, rect.width / 2, rect.height}, red); });
    });
    return stage.render();
  }

  Stage stage{{128, 64}};
};

TEST_F(CachedLayer, MovesAndStretchesWithoutBeingDrawnAgain) {
  EXPECT_TRUE(show({-20, 0, 40, 20}, {7, 1}, false).shows(5, 5, shows_blue));
  EXPECT_THAT(stage.resident, ElementsAre(Pair(7, 1)));

  // The red half lay left of the frame when the picture was drawn, so seeing it now proves that
  // the whole rect was kept. The halves meet at 50 + 20 = 70.
  const Picture moved = show({50, 30, 40, 20}, {7, 1}, true);
  EXPECT_TRUE(moved.shows(69, 30, shows_red));
  EXPECT_TRUE(moved.shows(70, 49, shows_blue));
  EXPECT_TRUE(moved.shows(5, 5, nothing));
  EXPECT_EQ(stage.renderer.stats().layer_passes, 0U);

  const Picture stretched = show({10, 10, 80, 40}, {7, 1}, true);
  EXPECT_TRUE(stretched.shows(47, 10, shows_red));
  EXPECT_TRUE(stretched.shows(89, 49, shows_blue));
  EXPECT_TRUE(stretched.shows(90, 49, nothing));

  show({0, 0, 100, 60}, {7, 2}, false);
  EXPECT_THAT(stage.resident, ElementsAre(Pair(7, 2)));
  // The content is recorded again, but under an unchanged key and size it costs no pass.
  show({0, 0, 100, 60}, {7, 2}, false);
  EXPECT_EQ(stage.renderer.stats().layer_passes, 0U);
}

TEST_F(CachedLayer, IsNeverResidentWithoutItsPicture) {
  constexpr Rect rect{0, 0, 40, 20};
  show(rect, {1, 1}, false);
  EXPECT_TRUE(show(rect, {2, 2}, true).shows(5, 5, nothing));
  EXPECT_THAT(stage.resident, ElementsAre(Pair(1, 1)));

  // A frame that is prepared but not drawn, and one that is drawn but not submitted.
  for (const bool records : {false, true}) {
    stage.list.clear();
    stage.layer(layer(rect, {}).cached(rect, {3, 3}), [&] { stage.box(rect, red); });
    stage.prepare();
    if (records) {
      // The encoder is destroyed at the end of this block without being submitted, so the layer's
      // commands are recorded but do not run.
      gpu::CommandEncoder dropped = stage.device.create_command_encoder();
      stage.renderer.draw(dropped, stage.target.texture(), gpu::ClearColor{});
    }
    EXPECT_TRUE(show(rect, {3, 3}, true).shows(5, 5, nothing));
    EXPECT_FALSE(stage.resident.contains(3));
  }
}

TEST(Layers, TallContentInNestedFadesFitsATexture) {
  constexpr Rect tall{0, -100'000, 64, 200'000};
  Stage stage({64, 64});
  stage.layer(layer(tall), [&] {
    stage.layer(layer(tall, {.opacity = 0.5f, .blur = 1}), [&] { stage.box(tall, red); });
  });
  const Picture picture = stage.render();
  // Two fades of one half leave a quarter, 255 / 4 or about 64, premultiplied. The first and last
  // rows match because the blur also sees content beyond the frame.
  EXPECT_TRUE(picture.shows(32, 0, {64, 0, 0, 64}));
  EXPECT_TRUE(picture.shows(32, 63, {64, 0, 0, 64}));
}

TEST(Layers, LeftoversInAReusedTargetNeverShow) {
  constexpr Rect small{30, 30, 50, 50};
  const Instance cases[] = {layer(small, {.blur = 2}), layer(small, {.blur = 6}),
                            layer(small, {}).turned(0.5f, small.center())};
  for (const Instance& begin : cases) {
    Stage stage({128, 128});
    const auto show = [&](const Instance& scope, Premul color) {
      stage.list.clear();
      stage.layer(scope, [&] { stage.box(scope.rect, color); });
      return stage.render();
    };
    const Picture clean = show(begin, red);
    const float side = begin.layer_blur() > 2 ? 128 : 64;
    // Two blue frames dirty the targets, the second across a full square. Its side matches what
    // the red layer needs: 50 + 2 * 6 = 62 fits 64, and 50 + 2 * 18 = 86 takes 128.
    show(layer({0, 0, side, side}, {.blur = begin.layer_blur()}, {0, 0, side - 36, side - 36}),
         blue);
    show(layer({0, 0, side, side}), blue);
    const uint64_t allocations = stage.renderer.stats().layer_allocations;
    EXPECT_TRUE(show(begin, red).rgba == clean.rgba);
    // Without this check, a newly allocated target would let the comparison pass for the wrong
    // reason.
    EXPECT_EQ(stage.renderer.stats().layer_allocations, allocations);
  }
}

TEST(Layers, OnlyFourBackdropsAreBlurred) {
  Stage stage({200, 40});
  stage.box({0, 0, 200, 20}, red);
  stage.box({0, 20, 200, 20}, blue);
  // Five backdrops start at -10, 30, 70, 110 and 150, each probed ten pixels in. The fifth still
  // shows the sharp edge between red and blue at row 20.
  for (float x = -10; x < 190; x += 40) {
    stage.list.push(Instance::backdrop_blur({.rect = {x, -10, 30, 60}, .radius = 4}));
  }
  const Picture picture = stage.render();
  EXPECT_TRUE(picture.shows(0, 0, shows_red, 2));
  for (const int x : {0, 40, 80, 120}) EXPECT_TRUE(picture.shows(x, 20, {115, 0, 140, 255}, 4));
  EXPECT_TRUE(picture.shows(160, 20, shows_blue));
}

}  // namespace
}  // namespace weft::render
