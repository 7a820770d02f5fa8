#include <random>
#include <set>

#include <gmock/gmock.h>

#include "weft/render/batches.h"
#include "weft/render/stage/stage.h"

namespace weft::render {
namespace {

using namespace display;

constexpr Features everything = shader_variants.back().features;
/// Text with colour glyphs, which images are drawn with.
constexpr Features colour_text =
    feature::boxes_and_text | feature::of(Kind::Image) | feature::any_outline;

constexpr Features boxes = feature::of(Kind::Box);
/// What a renderer has made before its first frame.
constexpr VariantSet commonest = 1 << *variant_index(feature::boxes_and_text);

std::vector<Features> variants_in(const Batches& batches) {
  std::vector<Features> variants;
  for (const Segment& segment : batches.segments()) variants.push_back(segment.variant);
  return variants;
}

std::vector<Features> variants_of(const std::vector<Instance>& list) {
  Batches batches;
  const InstanceRange all{0, static_cast<uint32_t>(list.size())};
  batches.update(list, {&all, 1}, false, every_variant);
  return variants_in(batches);
}

/// The variants of each frame that draws the same list, with only `made` made before the first.
std::vector<std::vector<Features>> frames_of(const std::vector<Instance>& list, int frames,
                                             VariantSet made = commonest) {
  Batches batches;
  const InstanceRange all{0, static_cast<uint32_t>(list.size())};
  std::vector<std::vector<Features>> variants;
  for (int frame = 0; frame < frames; ++frame) {
    batches.update(list, frame == 0 ? std::span{&all, 1} : std::span<const InstanceRange>{}, false,
                   made);
    variants.push_back(variants_in(batches));
  }
  return variants;
}

TEST(ShaderVariants, OnlyLargeRecordsAreWorthASwitch) {
  const Instance icon = Instance::image({.rect = {0, 0, 16, 16}});
  const Instance letter = Instance::glyph({.rect = {0, 0, 8, 8}});
  const Instance cell = Instance::box({.rect = {0, 0, 100, 20}});
  const Instance panel = Instance::box({.rect = {0, 0, 900, 800}});
  const Bounds view{0, 0, 900, 800};
  const Clip fading{view, pack_fade({.bottom = 16}, view, view)};

  const std::pair<std::vector<Instance>, std::vector<Features>> cases[] = {
      {{cell, letter, cell, letter}, {feature::boxes_and_text}},
      {{icon, letter, icon}, {colour_text}},
      {{icon, panel, icon}, {colour_text, boxes, colour_text}},
      {{icon, panel.clipped({{0, 0, 10, 10}}), icon}, {colour_text}},
      {{panel, letter}, {boxes, feature::boxes_and_text}},
      {{cell.clipped(fading), letter.clipped(fading)}, {feature::boxes_and_text}},
      {{icon, Instance::box({.rect = {0, 0, INFINITY, NAN}}), icon}, {colour_text}},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(variants_of(cases[index].first), cases[index].second) << "case " << index;
  }
}

TEST(ShaderVariants, AVariantIsMadeOnTheFrameItsSavingsPayForIt) {
  // Boxes alone take 4 ns a pixel, with text 8: a box saves 4 ns a pixel of the 4 ms it costs.
  const struct {
    Rect rect;
    int first_frame;
  } cases[] = {
      {{0, 0, 1320, 820}, 0},
      {{0, 0, 500, 400}, 4},
      {{0, 0, 100, 20}, 499},
  };
  for (const auto& [rect, first_frame] : cases) {
    const auto frames = frames_of({Instance::box({.rect = rect})}, 600);
    const auto drawn_alone = std::ranges::find(frames, std::vector{boxes});
    EXPECT_EQ(drawn_alone - frames.begin(), first_frame) << rect.width << "x" << rect.height;
    // Once made, it is kept.
    EXPECT_TRUE(std::all_of(drawn_alone, frames.end(),
                            [](const auto& variants) { return variants == std::vector{boxes}; }));
  }
  // Made already, it costs nothing more.
  EXPECT_EQ(frames_of({Instance::box({.rect = {0, 0, 4, 4}})}, 1, every_variant)[0],
            std::vector{boxes});
}

std::set<Features> kinds(const std::vector<Features>& variants) {
  return {variants.begin(), variants.end()};
}

TEST(ShaderVariants, WhatTheMadeOnesCannotDrawGetsTheCheapestThatDrawAllOfIt) {
  constexpr Features shadows = feature::of(Kind::Shadow);
  const Instance cell = Instance::box({.rect = {0, 0, 100, 20}});
  const Instance shadow = Instance::shadow({{0, 0, 60, 40}, 4, black, 8});
  const Bounds view{0, 0, 900, 800};
  const Clip fading{view, pack_fade({.bottom = 16}, view, view)};
  const Instance icon = Instance::image({.rect = {0, 0, 16, 16}});
  const Instance gradient = Instance::vertical_gradient({{0, 0, 200, 20}, {}, red}, blue);

  const std::pair<std::vector<Instance>, std::set<Features>> cases[] = {
      {{cell, shadow, cell}, {feature::boxes_and_text, shadows}},
      {{shadow, shadow.clipped(fading)},
       {shadows | feature::of(Kind::LayerBegin) | feature::any_outline}},
      {{shadow, icon}, {shadows, colour_text}},
      // Two variants are made sooner than the whole shader, which is four times their code.
      {{shadow.clipped(fading), gradient.clipped(fading)},
       {shadows | feature::of(Kind::LayerBegin) | feature::any_outline,
        feature::boxes_and_text | feature::of(Kind::VerticalGradient) | feature::any_outline}},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(kinds(frames_of(cases[index].first, 1)[0]), cases[index].second) << "case " << index;
  }
}

TEST(ShaderVariants, AFirstFrameMakesOnlyWhatPaysAtOnceOrCannotBeDoneWithout) {
  const Bounds view{0, 0, 1320, 820};
  const Clip rounded = Clip{view}.rounded(Corners::all(-8));
  std::vector<Instance> list{
      Instance::box({.rect = {0, 0, 1320, 820}, .fill = white}),
      Instance::vertical_gradient({{0, 0, 1320, 20}, {}, red}, blue),
      Instance::shadow({{100, 100, 100, 60}, 4, black, 12}),
      Instance::box({.rect = {100, 100, 100, 60}, .radii = Corners::all(-10), .fill = white}),
      Instance::dashed_border({.rect = {10, 10, 16, 16}, .width = 1, .dash = 2, .gap = 2}),
  };
  for (int cell = 0; cell < 200; ++cell) {
    const float y = 60 + static_cast<float>(cell) * 3;
    list.push_back(Instance::box({.rect = {500, y, 300, 3}, .fill = red}).clipped(rounded));
    list.push_back(Instance::glyph({.rect = {502, y, 8, 3}, .color = black}).clipped(rounded));
  }
  const auto ideal = variants_of(list);
  const auto frames = frames_of(list, 100);

  EXPECT_GE(kinds(ideal).size(), 4U);
  EXPECT_EQ(kinds(frames.front()), (std::set{boxes, feature::boxes_and_text, everything}))
      << "only the window-sized box pays for its variant at once, and the border needs the whole";
  // Drawn often enough, whatever saves anything has been made, and the choice is that of a device
  // with every variant made. The last to come is the rounded box's: it saves 240 us a frame on the
  // whole shader until the gradient's variant, which costs twice as much to make, has paid for
  // itself at 2.1 ms a frame (on the fourth), and 60 us a frame on that variant afterwards.
  const auto settled = std::ranges::find(frames, ideal);
  ASSERT_NE(settled, frames.end()) << testing::PrintToString(ideal) << "\n"
                                   << testing::PrintToString(frames.back());
  EXPECT_NEAR(settled - frames.begin(), 3 + (4e6 - 3 * 240e3) / 60e3, 2);
  EXPECT_TRUE(
      std::all_of(settled, frames.end(), [&](const auto& variants) { return variants == ideal; }));
}

TEST(ShaderVariants, AGpuDrawsEverythingWithTheWholeShader) {
  const Bounds view{0, 0, 1320, 820};
  const std::vector<Instance> list{
      Instance::box({.rect = {0, 0, 1320, 820}, .fill = white}),
      Instance::glyph({.rect = {2, 2, 8, 8}, .color = black}),
      Instance::shadow({{100, 100, 100, 60}, 4, black, 12}),
      Instance::box({.rect = {500, 60, 300, 3}, .fill = red})
          .clipped(Clip{view}.rounded(Corners::all(-8))),
  };
  // Even with every variant made, as a warm-up from a record might have made them.
  for (const VariantSet made : {VariantSet{0}, commonest, every_variant}) {
    Batches batches(variant_costs(gpu::DeviceType::DiscreteGpu));
    const InstanceRange all{0, static_cast<uint32_t>(list.size())};
    for (int frame = 0; frame < 200; ++frame) {
      batches.update(list, frame == 0 ? std::span{&all, 1} : std::span<const InstanceRange>{},
                     false, made);
      ASSERT_THAT(variants_in(batches), testing::ElementsAre(everything))
          << "made " << made << ", frame " << frame;
    }
  }

  // The software device alone splits; every type of GPU asks for the whole shader from its start.
  const std::pair<gpu::DeviceType, Features> commonest_by_type[] = {
      {gpu::DeviceType::Cpu, feature::boxes_and_text},
      {gpu::DeviceType::IntegratedGpu, everything},
      {gpu::DeviceType::DiscreteGpu, everything},
      {gpu::DeviceType::VirtualGpu, everything},
      {gpu::DeviceType::Other, everything},
  };
  for (const auto& [type, features] : commonest_by_type) {
    EXPECT_EQ(variant_costs(type).commonest(), features) << static_cast<int>(type);
  }
}

TEST(ShaderVariants, TheCheapestDrawsWhatTheWholeShaderDoes) {
  Stage stage({64, 64});
  // Made already, so that each record is drawn with its cheapest.
  std::vector<PipelineKey> every;
  for (const ShaderVariant& variant : shader_variants) {
    every.push_back(
        {Program::Quads, stage.target.texture().format(), gpu::Blend::Over, {variant.features}});
  }
  stage.renderer.warm_up(every);
  const text::AtlasGlyph glyph =
      stage.glyphs.put({.width = 40, .height = 40, .coverage = std::vector<uint8_t>(1600, 200)})
          .value();
  std::mt19937 random(9);
  const auto up_to = [&](unsigned most) {
    return static_cast<float>(random() % (2 * most + 1)) / 2;
  };
  const auto maybe = [&](float value) { return random() % 3 == 0 ? value : 0; };
  const auto corners = [&] {
    const Corners radii{maybe(up_to(12)), maybe(up_to(12)), maybe(up_to(12)), maybe(up_to(12))};
    return (random() % 2 ? radii : Corners::all(radii.top_left)) * (random() % 2 ? 1.f : -1.f);
  };

  // Of a kind that the whole shader alone draws.
  const Instance invisible = Instance::dashed_border({});
  int spared_soft_clips = 0;
  for (int round = 0; round < 400; ++round) {
    const Rect rect{up_to(40), up_to(40), 2 + up_to(22), 2 + up_to(22)};
    const Bounds bounds{maybe(up_to(8)), maybe(up_to(8)), 64 - maybe(up_to(8)),
                        64 - maybe(up_to(8))};
    const Edges fades{maybe(up_to(20)), maybe(up_to(20)), maybe(up_to(20)), maybe(up_to(20))};
    const Clip clip = Clip{bounds, pack_fade(fades, {0, 0, 64, 64}, bounds)}.rounded(corners());
    const Point texel{static_cast<float>(glyph.x), static_cast<float>(glyph.y)};
    const Instance kinds[] = {
        Instance::box({rect, corners(), red, blue, maybe(2), maybe(2)}),
        Instance::glyph({.rect = rect, .color = red, .texel = texel}),
        Instance::box({rect, {}, red}),
        Instance::shadow({rect, -4, red, 2}).with_hole(rect.inset(1), corners().top_left),
        Instance::vertical_gradient({rect, corners(), red}, blue),
    };
    const Instance record = kinds[round % std::size(kinds)].clipped(clip);
    spared_soft_clips += clip.fade != FadeWords{} && !(features_for(record) & feature::soft_clips);

    stage.list.instances = {record};
    const Picture cheap = stage.render();
    stage.list.instances = {invisible, record, invisible};
    ASSERT_THAT(variants_of(stage.list.instances), testing::ElementsAre(everything));
    ASSERT_TRUE(stage.render().rgba == cheap.rgba) << stage.list.dump();
  }
  EXPECT_GT(spared_soft_clips, 30);
  // The cheap pictures were drawn with the cheaper variants.
  EXPECT_GE(stage.renderer.used_pipelines().size(), 6U);
}

TEST(ShaderVariants, APictureStaysTheSameAsItsVariantsAreMade) {
  Stage stage({256, 256});
  const text::AtlasGlyph glyph =
      stage.glyphs.put({.width = 6, .height = 6, .coverage = std::vector<uint8_t>(36, 180)})
          .value();
  const Point texel{static_cast<float>(glyph.x), static_cast<float>(glyph.y)};
  const Bounds view{0, 0, 256, 256};
  const Clip fading = Clip{view, pack_fade({.bottom = 40}, view, view)}.rounded(Corners::all(-12));
  stage.list.instances = {
      Instance::box({.rect = {0, 0, 256, 256}, .fill = white}),
      Instance::vertical_gradient({{0, 0, 256, 64}, {}, red}, blue),
      Instance::shadow({{40, 90, 120, 80}, 4, black, 10}),
      Instance::box({{40, 90, 120, 80}, Corners::all(-14), green, blue, 2}),
      // Which the whole shader alone draws, so that the first frame is drawn with it.
      Instance::dashed_border({.rect = {200, 20, 16, 16}, .width = 1, .dash = 2, .gap = 2}),
  };
  for (int row = 0; row < 12; ++row) {
    const float y = 180 + static_cast<float>(row) * 6;
    stage.list.push(Instance::box({.rect = {8, y, 240, 5}, .fill = red}).clipped(fading));
    stage.list.push(
        Instance::glyph({.rect = {10, y, 6, 6}, .color = black, .texel = texel}).clipped(fading));
  }

  const Picture first = stage.render();
  const size_t first_variants = stage.renderer.used_pipelines().size();
  // A frame that takes one up draws with those made before, until it is ready.
  int drawn_in_place = 0;
  for (int frame = 1; frame < 20; ++frame) {
    ASSERT_TRUE(stage.render().rgba == first.rgba) << "frame " << frame;
    drawn_in_place += stage.renderer.making_pipelines();
    stage.renderer.await_pipelines();
  }
  EXPECT_GE(drawn_in_place, 2);
  // Not the same variants: those that paid for their making were made on the way.
  EXPECT_GE(stage.renderer.used_pipelines().size(), first_variants + 3);
}

}  // namespace
}  // namespace weft::render
