/*
 * Checks the display list from single packed words up to whole layers, and the atlas that images
 * are drawn from. Clip and fade words are compared bit by bit, then instances are built, decoded
 * and faded. The layer tests push items between begin_layer and end_layer and read the dump to see
 * whether the layer folded into its item or stayed. The atlas tests place images over several
 * frames, so their place, take_dirty_rows and end_frame calls must keep their order.
 */
#include <bit>
#include <cmath>

#include <gtest/gtest.h>

#include "weft/display/display_list.h"
#include "weft/display/image_atlas.h"
#include "weft/display/image_fit.h"

namespace weft::display {
namespace {

TEST(ClipPacking, Radii) {
  constexpr Bounds clip{0, 0, 400, 300};
  const auto bits = [](float value) { return std::bit_cast<uint32_t>(value); };
  // Equal radii are stored as the float itself, cut to half the clip's shorter side, here 150,
  // which NaN becomes too. Unequal ones take seven bits each from the lowest bit up, in half
  // pixels: 4 becomes 8, and 1.25 rounds up to 3. A radius above 63.5 doesn't fit, so a further
  // bit switches to steps of two pixels and 100 becomes 50. The top bit is set when a radius is
  // negative.
  const std::pair<Corners, uint32_t> cases[] = {
      {{0, 0, 0, 0}, 0},
      {{-0.f, 0, 0, 0}, 0},
      {Corners::all(12), bits(12)},
      {Corners::all(-12), bits(-12)},
      {{200, 300, 400, NAN}, bits(150)},
      {{4, 4, 4, 0}, 0x60020408},
      {{0, 0, 0, 1.25f}, 0x60000000 | 3 << 21},
      {{63.5f, 0, 0, 0}, 0x6000007f},
      {{100, 0, 0, 0}, 0x70000032},
      {{4, -4, 0, 0}, 0xe0000408},
  };
  for (const auto& [radii, word] : cases) {
    EXPECT_EQ(pack_clip_radii(clip, radii), word) << radii.top_left << ' ' << radii.top_right;
  }
  // Without a bound to cut it, 1000 is held to the largest seven-bit value, 127.
  EXPECT_EQ(pack_clip_radii(unbounded, {1000, 0, 0, 0}), 0x7000007fU);
  // This clip ends before it starts, so there is no room for a corner and the word is 0.
  EXPECT_EQ(pack_clip_radii({10, 10, 0, 0}, Corners::all(4)), 0U);
}

TEST(ClipPacking, FadeWidthsRoundToHalfFloats) {
  // Ties go to the even neighbour: halves are 2 apart from 2048 on, so 2049 becomes 2048 and 2051
  // becomes 2052. Rounding 2047.9 up carries into the exponent. 1e9 stops at 65504, the largest
  // finite half, instead of turning infinite. The last three are subnormal or too small for that:
  // 2^-15 is 0x200 steps of 2^-24.
  const std::pair<float, uint32_t> cases[] = {
      {0, 0},         {-3, 0},        {NAN, 0},          {1, 0x3c00},    {24, 0x4e00},
      {0.1f, 0x2e66}, {2049, 0x6800}, {2051, 0x6802},    {1e9f, 0x7bff}, {2047.9f, 0x6800},
      {6e-8f, 1},     {1e-9f, 0},     {0x1p-15f, 0x200},
  };
  for (const auto& [width, half] : cases) {
    // The left width fills the low half of the first word, and the top width above it is 0 here.
    EXPECT_EQ(pack_fade({.left = width}, {}, {})[0], half) << width;
  }
}

TEST(ClipPacking, FadeStartsOutsideATighterClip) {
  const Edges widths{.top = 2, .right = 4, .bottom = 8, .left = 1};
  const Bounds faded{0, 0, 100, 100};
  // Widths are packed left, top, right, bottom, the first of each pair in the low half: 1 is 3c00,
  // 2 is 4000, 4 is 4400 and 8 is 4800.
  EXPECT_EQ(pack_fade(widths, faded, faded), (FadeWords{0x40003c00, 0x48004400, 0, 0}));
  // The third word says how far into the fade the tighter clip already cuts, one byte a side from
  // the left up. Left is 5 of 1, held to ff; top is 1 of 2, 80; right is 1 of 4, 40; the bottom
  // lies outside, so 0.
  EXPECT_EQ(pack_fade(widths, faded, {5, 1, 99, 120})[2], 0x004080ffU);
  // A side without a fade has no width to divide by and gives 0.
  EXPECT_EQ(pack_fade({}, faded, {5, 5, 95, 95})[2], 0U);
}

TEST(Instance, KeysAndIdsSurviveTheFloats) {
  // Read as floats, 0xffff0001 is a NaN and 0x8000fedc a negative subnormal, so the words must be
  // carried as bits, without arithmetic.
  const CacheKey key{0xffff'0001'8000'fedc, 0x0123'4567'89ab'cdef};
  const Instance begin = Instance::begin_layer({}, unbounded, {});
  EXPECT_EQ(begin.cache_key(), std::nullopt);
  EXPECT_EQ(begin.cached({}, key).cache_key(), key);
  EXPECT_EQ(Instance::effect_slot({.id = 0xdeadbeef}).as_effect_slot().id, 0xdeadbeef);
}

/// One record of every kind, each word that its constructor fills set to something other than 0.
std::vector<Instance> one_of_each_kind() {
  constexpr Rect rect{1, 2, 30, 40};
  constexpr Corners radii = Corners::all(3);
  constexpr Premul red{0.5f, 0, 0, 0.5f};
  constexpr Premul blue{0, 0, 0.25f, 0.25f};
  const Box box{rect, radii, red, blue, 2, 0.5f};
  const GradientSegment segment{rect, radii, {0.25f, red, true}, {0.75f, blue}, 0.5f};
  // Keep these in the order of the kinds' numbers: the table test takes a record's index for its
  // kind.
  return {
      Instance::box(box),
      Instance::shadow({rect, 3, red, 4}).with_hole({4, 5, 6, 7}, 2),
      Instance::glyph({rect, red, 1, {5, 6}, {7, 8}, 1.5f, 0.25f}),
      Instance::inset_shadow({rect, radii, red, 2, 1, {3, 4}}),
      Instance::vertical_gradient(box, blue),
      Instance::stroke({{1, 2}, {30, 40}, 1.5f, red, true}),
      Instance::triangle({{1, 2}, {30, 2}, {10, 40}, red}),
      Instance::image({rect, radii, 2, {0, 0, 64, 32}, true, 0.5f}),
      Instance::begin_layer(rect, unbounded, {0.5f, 2, 0, true}).turned(0.5f, {10, 20}),
      Instance::layer_end(),
      Instance::dashed_border({rect, radii, red, blue, 2, 4, 3, 1, 0.5f}),
      Instance::linear_gradient(segment, {0.5f, 0.25f}),
      Instance::effect_slot({rect, radii, 0xbeef, {1, 2, 3, 4}, 6, 2, true}),
      Instance::backdrop_blur({rect, radii, 8, 2, 0.5f}),
  };
}

// Each kind's decoder gives back what its constructor was given.
TEST(Instance, DecodesWhatEachKindWasBuiltFrom) {
  constexpr Rect rect{1, 2, 30, 40};
  // Four different radii, so that a decoder that swaps corners is noticed.
  constexpr Corners radii{1, 2, 3, 4};
  constexpr Premul red{0.5f, 0, 0, 0.5f};
  constexpr Premul blue{0, 0, 0.25f, 0.25f};
  const Box box{rect, radii, red, blue, 2, 0.5f};
  EXPECT_EQ(Instance::box(box).as_box(), box);
  // A vertical gradient also decodes as a box, and its bottom colour is read separately.
  EXPECT_EQ(Instance::vertical_gradient(box, blue).as_box(), box);
  EXPECT_EQ(Instance::vertical_gradient(box, blue).gradient_bottom(), blue);
  const Shadow shadow{rect, 3, red, 4};
  EXPECT_EQ(Instance::shadow(shadow).as_shadow(), shadow);
  // A hole must not disturb the words that hold the shadow itself.
  EXPECT_EQ(Instance::shadow(shadow).with_hole({4, 5, 6, 7}, 2).as_shadow(), shadow);
  const InsetShadow inset{rect, radii, red, 2, 1, {3, 4}};
  EXPECT_EQ(Instance::inset_shadow(inset).as_inset_shadow(), inset);
  const Glyph glyph{rect, red, 3, {5, 6}, {7, 8}, 1.5f, 0.25f};
  EXPECT_EQ(Instance::glyph(glyph).as_glyph(), glyph);
  const Stroke stroke{{1, 2}, {30, 40}, 1.5f, red, true};
  EXPECT_EQ(Instance::stroke(stroke).as_stroke(), stroke);
  const Triangle triangle{{1, 2}, {30, 2}, {10, 40}, red, Triangle::edge_bc};
  EXPECT_EQ(Instance::triangle(triangle).as_triangle(), triangle);
  const Image image{rect, radii, 2, {3, 4, 64, 32}, true, 0.5f};
  EXPECT_EQ(Instance::image(image).as_image(), image);
  const DashedBorder dashed{rect, radii, red, blue, 2, 4, 3, 1, 0.5f};
  EXPECT_EQ(Instance::dashed_border(dashed).as_dashed_border(), dashed);
  // The two stops get opposite open flags, both ways round, so that swapping or dropping one
  // fails.
  for (const bool open : {false, true}) {
    const GradientSegment segment{rect, radii, {0.25f, red, open}, {0.75f, blue, !open}, 0.5f};
    EXPECT_EQ(Instance::linear_gradient(segment, {0.5f, 0.25f}).as_gradient_segment(), segment);
    EXPECT_EQ(Instance::radial_gradient(segment, {1, 2}, {3, 4}).as_gradient_segment(), segment);
  }
  const LayerStyle style{.opacity = 0.5f, .blur = 3, .plus_lighter = true};
  EXPECT_EQ(Instance::begin_layer(rect, unbounded, style).as_layer_style(), style);
  const EffectSlot effect{rect, radii, 0xbeef, {1, 2, 3, 4}, 6, 2, true};
  EXPECT_EQ(Instance::effect_slot(effect).as_effect_slot(), effect);
  const BackdropBlur blur{rect, radii, 8, 2, 0.5f};
  EXPECT_EQ(Instance::backdrop_blur(blur).as_backdrop_blur(), blur);
}

TEST(InstanceDeathTest, ARecordDecodesOnlyAsItsOwnKind) {
  // This style runs the test binary afresh for each death check instead of carrying on in a plain
  // fork, which matters once threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(Instance::box({}).as_image(), "another kind");
  Instance unknown = Instance::box({});
  // params.y holds the kind's number, and 99 is past the last one.
  unknown.params.y = 99;
  EXPECT_DEATH(unknown.kind(), "no known kind");
}

// The constructors write what the table says each kind holds, which is what fading and the dump
// read: a word the table calls a colour fades with the record, and no other does.
TEST(Instance, TheKindsTableDescribesWhatTheConstructorsWrite) {
  const std::vector<Instance> records = one_of_each_kind();
  // A new kind without a record in one_of_each_kind stops the test here, before the table is
  // indexed.
  ASSERT_EQ(records.size(), kind_count);
  for (std::size_t index = 0; index < records.size(); ++index) {
    const Instance& record = records[index];
    const KindInfo& kind = record.kind_info();
    ASSERT_EQ(std::to_underlying(kind.kind), index);
    DisplayList list;
    list.push(record);
    const std::string dump = list.dump();
    EXPECT_TRUE(dump.starts_with(std::string(kind.name))) << dump;
    EXPECT_EQ(dump.find("unused-"), std::string::npos) << dump;

    Instance faded = record;
    faded.fade_by(0.5f);
    // colours is a bit mask of the words that hold a colour.
    const auto colour = [&](std::uint8_t word) { return (kind.colours & word) != 0; };
    EXPECT_EQ(faded.fill, colour(colour_word::fill) ? record.fill * 0.5f : record.fill) << dump;
    EXPECT_EQ(faded.border, colour(colour_word::border) ? record.border * 0.5f : record.border)
        << dump;
    // Halving leaves an all-zero uv as it was, so a uv that is a colour may still compare equal
    // when it is empty.
    EXPECT_EQ(faded.uv == record.uv, !colour(colour_word::uv) || record.uv == Vec4{}) << dump;
    EXPECT_EQ(faded.rect, record.rect);
    EXPECT_EQ(faded.params, record.params);
  }
  // A layer's border holds its turn, and an effect's its id.
  Instance layer = records[std::to_underlying(Kind::LayerBegin)];
  Instance effect = records[std::to_underlying(Kind::EffectSlot)];
  // The layer was built with opacity 0.5, so fading by 0.25 leaves 0.125, while its turn of 0.5
  // must stay.
  layer.fade_by(0.25f);
  effect.fade_by(0.25f);
  EXPECT_EQ(layer.turn_radians(), 0.5f);
  EXPECT_EQ(layer.turn_pivot(), (Point{10, 20}));
  EXPECT_EQ(layer.layer_opacity(), 0.125f);
  EXPECT_EQ(effect.as_effect_slot().id, 0xbeefu);
  EXPECT_EQ(records[std::to_underlying(Kind::Glyph)].atlas_page(), 1u);
  EXPECT_EQ(records[std::to_underlying(Kind::Image)].atlas_page(), 2u);
}

constexpr Rect area{0, 0, 10, 10};
// Smaller than the area on each side, so a dump shows whether an item took over the layer's clip.
constexpr Bounds scope_clip{1, 1, 9, 9};
constexpr Premul white{1, 1, 1, 1};

Instance white_box() {
  return Instance::box({.rect = area, .fill = white, .border = white});
}

// Runs one layer from begin to end around the given items and returns the dump. An empty string
// means that neither the layer nor an item was left.
std::string closed(const Instance& begin, const std::vector<Instance>& contents) {
  DisplayList list;
  const LayerScope scope = list.begin_layer(begin);
  for (const Instance& instance : contents) list.push(instance);
  list.end_layer(scope);
  return list.dump();
}

TEST(EndLayer, FoldsIntoASingleItem) {
  const Instance faded = Instance::begin_layer(area, scope_clip, {.opacity = 0.5f});
  EXPECT_EQ(closed(faded, {}), "");
  // The box takes over what the layer did: its white is multiplied by 0.5 in all four
  // premultiplied channels, and it gets the layer's clip.
  EXPECT_EQ(closed(faded, {white_box()}),
            "box rect=0,0,10,10 fill=0.5,0.5,0.5,0.5 border=0.5,0.5,0.5,0.5 clip=1,1,9,9\n");
  EXPECT_EQ(closed(faded, {Instance::vertical_gradient({}, white)}),
            "vertical-gradient bottom=0.5,0.5,0.5,0.5 clip=1,1,9,9\n");
  // The layer has no clip of its own here, so the image can keep the one it came with.
  EXPECT_EQ(closed(Instance::begin_layer(area, unbounded, {.opacity = 0.5f}),
                   {Instance::image({}).clipped({{2, 2, 3, 3}})}),
            "image opacity=0.5 clip=2,2,3,3\n");
}

TEST(EndLayer, KeepsALayerThatNoItemCanStandIn) {
  const auto layer = [](LayerStyle style) {
    return Instance::begin_layer(area, scope_clip, style);
  };
  // Each case has one thing that stops the fold: a second item, an item with its own clip inside a
  // clipped layer, a blur, plus-lighter blending, rounded corners, a turn, a cache key, or an
  // effect slot under opacity. Rounded and cached layers stay even when empty, where a plain one
  // would vanish.
  const std::pair<Instance, std::vector<Instance>> cases[] = {
      {layer({}), {white_box(), white_box()}},
      {layer({}), {white_box().clipped({{2, 2, 3, 3}})}},
      {layer({.blur = 1}), {white_box()}},
      {layer({.plus_lighter = true}), {white_box()}},
      {layer({.corner_radius = 2}), {white_box()}},
      {layer({.corner_radius = 2}), {}},
      {layer({}).turned(1, {}), {white_box()}},
      {layer({}).cached(area, {1, 2}), {}},
      {layer({.opacity = 0.5f}), {Instance::effect_slot({})}},
  };
  for (const auto& [begin, contents] : cases) {
    const std::string dump = closed(begin, contents);
    EXPECT_TRUE(dump.starts_with("layer") && dump.ends_with("\nend\n")) << dump;
  }
}

TEST(EndLayer, KeepsSurfacesAndSpringIdsInStep) {
  DisplayList list;
  list.push(white_box());
  const LayerScope folded =
      list.begin_layer(Instance::begin_layer(area, scope_clip, {.opacity = 0.5f}));
  // The surface is all that the layer holds, so the layer folds into it: the opacity becomes 0.5 *
  // 0.5 and the clip is the layer's.
  list.push_surface({.rect = area, .opacity = 0.5f});
  // One id for each instance so far: 7 for the box and 8 for the layer's begin, which folding
  // removes along with its record.
  list.spring_ids = {7, 8};
  list.end_layer(folded);
  EXPECT_EQ(list.instances.size(), 1U);
  // The surface now comes right after the first box, the one instance left.
  EXPECT_EQ(list.surfaces[0].instance_at, 1U);
  EXPECT_EQ(list.surfaces[0].opacity, 0.25f);
  EXPECT_EQ(list.surfaces[0].clip.bounds, scope_clip);

  const LayerScope kept = list.begin_layer(Instance::begin_layer(area, scope_clip, {}));
  list.push(white_box());
  list.push_surface({});
  list.spring_ids.insert(list.spring_ids.end(), {3, 4});
  list.end_layer(kept);
  // The 8 went with the folded layer. The end record of the kept one repeats the id of its begin,
  // 3, so that ids and instances stay equally long.
  EXPECT_EQ(list.spring_ids, (std::vector<uint32_t>{7, 3, 4, 3}));
  EXPECT_TRUE(list.dump().ends_with("\n  surface opacity=1\nend\n")) << list.dump();
}

std::vector<uint8_t> filled(uint32_t width, uint32_t height, uint8_t value) {
  // Four bytes a pixel. Starting from a size_t keeps the product out of 32-bit arithmetic.
  return std::vector<uint8_t>(size_t{4} * width * height, value);
}

Pixels image_of(uint32_t width, uint32_t height, uint8_t value = 1) {
  Pixels image;
  image.set(width, height, filled(width, height, value));
  return image;
}

TEST(ImageAtlas, CopiesAnImageOnlyWhenItChanged) {
  ImageAtlas atlas;
  // Neither an empty image nor one 8193 pixels wide gets a place.
  EXPECT_FALSE(atlas.place(Pixels(), {}));
  EXPECT_FALSE(atlas.place(image_of(8193, 1), {}));

  // Leaves 4 of the page's 1024 columns free, so the 8 pixel wide image below has to start a new
  // row at y 5.
  atlas.place(image_of(1020, 5), {});
  // Taking the rows clears them, so the next range covers just the second image.
  atlas.take_dirty_rows(0);
  Pixels image = image_of(8, 3, 40);
  const Placement at = atlas.place(image, {}).value();
  EXPECT_EQ(at, (Placement{.x = 0, .y = 5, .width = 8, .height = 3}));
  EXPECT_EQ(atlas.take_dirty_rows(0), (ImageAtlas::RowRange{5, 8}));
  EXPECT_EQ(atlas.place(image, {}), at);
  EXPECT_FALSE(atlas.take_dirty_rows(0));

  // New contents of the same size are copied over the old ones in place.
  image.set(8, 3, filled(8, 3, 50));
  EXPECT_EQ(atlas.place(image, {}), at);
  // The image covers columns 0 to 7 and rows 5 to 7, so this is its last pixel, and the next check
  // reads the one just outside.
  EXPECT_EQ(atlas.pixels(0)[4 * (7 * 1024 + 7)], 50);
  EXPECT_EQ(atlas.pixels(0)[4 * (7 * 1024 + 8)], 0);

  // Another size needs another place, here beside the old one.
  image.set(4, 4, filled(4, 4, 60));
  EXPECT_EQ(atlas.place(image, {}), (Placement{.x = 8, .y = 5, .width = 4, .height = 4}));
}

// The renderer reads both atlases as pages; the image atlas's pages answer as the glyph atlas's do.
TEST(ImageAtlas, IsReadAsThePagesItPacks) {
  ImageAtlas atlas;
  const AtlasPages& pages = atlas;
  atlas.place(image_of(30, 7), {});
  atlas.place(image_of(1000, 2), {});
  EXPECT_EQ(pages.page_count(), 1u);
  EXPECT_EQ(pages.texel_bytes(), 4u);
  EXPECT_EQ(pages.pixels(0).size(), std::size_t{4} * 1024 * 1024);
  // 30 + 1000 columns exceed 1024, so the second image goes below the first: 7 + 2 rows.
  EXPECT_EQ(pages.rows_in_use(0), 9u);
  EXPECT_EQ(atlas.take_dirty_rows(0), (AtlasPages::RowRange{0, 9}));
  EXPECT_FALSE(pages.has_pending_uploads());
  atlas.invalidate();
  EXPECT_EQ(atlas.take_dirty_rows(0), (AtlasPages::RowRange{0, 1024}));

  // An image of its own size gets a page of its own, given up once nothing draws it.
  atlas.end_frame();
  atlas.place(image_of(1500, 3), {});
  EXPECT_EQ(pages.page_size(1), (PixelSize{1500, 3}));
  // Placing the image counts as using it in this frame, so the page outlasts the first end_frame
  // and goes with the second.
  atlas.end_frame();
  atlas.end_frame();
  EXPECT_EQ(pages.page_count(), 1u);
}

TEST(ImageAtlas, PlacesTheSmallestLevelThatCovers) {
  Pixels image;
  image.set_levels(
      {{64, 32, filled(64, 32, 1)}, {32, 16, filled(32, 16, 2)}, {16, 8, filled(16, 8, 3)}});
  ImageAtlas atlas;
  // A level must cover both sides: 16 by 8 is wide enough for 10 by 9 but too low, so the 32 wide
  // one is taken. Where none covers, the largest has to do.
  const std::pair<Size, uint32_t> cases[] = {
      {{500, 500}, 64}, {{32, 16}, 32}, {{10, 9}, 32}, {{0, 0}, 16}};
  for (const auto& [drawn, width] : cases) {
    const Placement at = atlas.place(image, drawn).value();
    EXPECT_EQ(at.width, width);
    EXPECT_TRUE(at.premultiplied);
  }
}

TEST(ImageAtlas, EvictsAndRecyclesWholePages) {
  ImageAtlas atlas;
  const Pixels first = image_of(600, 600);
  const Pixels second = image_of(500, 500);
  EXPECT_EQ(atlas.place(first, {})->page, 0U);
  EXPECT_EQ(atlas.place(image_of(1025, 10), {})->page, 1U);
  EXPECT_EQ(atlas.page_size(1), (PixelSize{1025, 10}));
  // 600 + 500 exceeds 1024 both across and down, and page 1 belongs to the oversized image, so a
  // third page opens.
  EXPECT_EQ(atlas.place(second, {})->page, 2U);
  atlas.end_frame();

  atlas.place(second, {});
  atlas.end_frame();
  ASSERT_EQ(atlas.page_count(), 3U);
  // Page 1 went unused for a frame and lost its pixels, but its number stays taken while page 2
  // behind it is in use.
  EXPECT_TRUE(atlas.pixels(1).empty());

  atlas.end_frame();
  ASSERT_EQ(atlas.page_count(), 1U);
  // The idle first page makes way for an image that fits nowhere, and forgets what it held.
  EXPECT_EQ(atlas.place(image_of(700, 700), {}), (Placement{.width = 700, .height = 700}));
  // Page 0 now holds the new image and is in use this frame, so the first one must be placed
  // afresh, on another page.
  EXPECT_EQ(atlas.place(first, {})->page, 1U);
}

TEST(FitIn, Modes) {
  constexpr Rect box{0, 0, 100, 100};
  constexpr PixelSize wide{200, 100};
  constexpr FitAlignment natural_start{.natural = true, .factor = {0, 0}};
  // Contain shrinks 200 by 100 to 100 by 50 and spreads the 50 spare rows by the factor: half
  // above by default, all of them at 1. Cover instead shows half of the image's width, from 0.25
  // when centred or from 0 at the start. With 400 by 99, the height of 24.75 comes out as a whole
  // 25.
  const std::pair<Fitted, Fitted> cases[] = {
      {fit_in(FitMode::Fill, natural_start, box, wide, 1), {box}},
      {fit_in(FitMode::Contain, {}, box, wide, 0), {{0, 25, 100, 50}}},
      {fit_in(FitMode::Contain, {.factor = {1, 1}}, box, wide, 0), {{0, 50, 100, 50}}},
      {fit_in(FitMode::Cover, {}, box, wide, 0), {box, {0.25f, 0, 0.5f, 1}}},
      {fit_in(FitMode::Cover, natural_start, box, wide, 0), {box, {0, 0, 0.5f, 1}}},
      {fit_in(FitMode::Contain, {}, box, {400, 99}, 1), {{0, 38, 100, 25}}},
      {fit_in(FitMode::Contain, {.natural = true}, box, {49, 50}, 0.5f), {{25.75f, 25, 49, 50}}},
      {fit_in(FitMode::Contain, {.natural = true}, {0, 0, 100.5f, 100}, {50, 50}, 1),
       {{25.25f, 25, 50, 50}}},
  };
  for (const auto& [fitted, expected] : cases) {
    EXPECT_EQ(fitted, expected) << "expected at " << expected.drawn.x << ", " << expected.drawn.y;
  }
}

}  // namespace
}  // namespace weft::display
