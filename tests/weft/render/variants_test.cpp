#include <random>

#include <gmock/gmock.h>

#include "weft/render/batches.h"
#include "weft/render/stage.h"

namespace weft::render {
namespace {

using namespace display;

constexpr Features everything = shader_variants.back().features;

std::vector<Features> variants_of(const std::vector<Instance>& list) {
  Batches batches;
  const InstanceRange all{0, static_cast<uint32_t>(list.size())};
  batches.update(list, {&all, 1}, false);
  std::vector<Features> variants;
  for (const Segment& segment : batches.segments()) variants.push_back(segment.variant);
  return variants;
}

TEST(ShaderVariants, OnlyLargeRecordsAreWorthASwitch) {
  constexpr Features boxes = feature::of(Kind::Box);
  const Instance icon = Instance::image({.rect = {0, 0, 16, 16}});
  const Instance letter = Instance::glyph({.rect = {0, 0, 8, 8}});
  const Instance cell = Instance::box({.rect = {0, 0, 100, 20}});
  const Instance panel = Instance::box({.rect = {0, 0, 900, 800}});
  const Bounds view{0, 0, 900, 800};
  const Clip fading{view, pack_fade({.bottom = 16}, view, view)};

  const std::pair<std::vector<Instance>, std::vector<Features>> cases[] = {
      {{cell, letter, cell, letter}, {feature::boxes_and_text}},
      {{icon, letter, icon}, {everything}},
      {{icon, panel, icon}, {everything, boxes, everything}},
      {{icon, panel.clipped({{0, 0, 10, 10}}), icon}, {everything}},
      {{panel, letter}, {boxes, feature::boxes_and_text}},
      {{cell.clipped(fading), letter.clipped(fading)}, {feature::boxes_and_text}},
      {{icon, Instance::box({.rect = {0, 0, INFINITY, NAN}}), icon}, {everything}},
  };
  for (size_t index = 0; index < std::size(cases); ++index) {
    EXPECT_EQ(variants_of(cases[index].first), cases[index].second) << "case " << index;
  }
}

TEST(ShaderVariants, TheCheapestDrawsWhatTheWholeShaderDoes) {
  Stage stage({64, 64});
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

  const Instance invisible = Instance::image({});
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
}

}  // namespace
}  // namespace weft::render
