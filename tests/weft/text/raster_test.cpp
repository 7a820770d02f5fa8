/*
 * Checks how glyphs and icons become pixels and where they are kept. Paths are parsed, widened,
 * hinted and filled into masks of one byte per pixel; an Atlas packs masks on its pages, and quads
 * point at their place there. The helper solid builds masks to pack, coverage_of copies a quad's
 * texels back from the atlas, and area_of sums them, so results can be compared as areas or byte
 * by byte. Pages age with each begin_frame, so the number of those calls matters.
 */
#include <numbers>
#include <numeric>

#include <gmock/gmock.h>

#include "app_fonts.h"
#include "weft/text/glyphs/ink_levels.h"
#include "weft/text/glyphs/subpixel.h"
#include "weft/text/raster/hint.h"
#include "weft/text/raster/icon_raster.h"
#include "weft/text/raster/outline.h"
#include "weft/text/raster/path_raster.h"
#include "weft/text/raster/svg_path.h"

namespace weft::text {
namespace {

Mask solid(std::uint32_t width, std::uint32_t height) {
  return {width, height, 0, 0, std::vector<std::uint8_t>(std::size_t{width} * height, 255)};
}

/// In pixels.
double area_of(const Mask& mask) {
  return std::accumulate(mask.coverage.begin(), mask.coverage.end(), 0.0) / 255;
}

Mask coverage_of(const Atlas& atlas, const GlyphQuad& quad) {
  Mask mask{static_cast<std::uint32_t>(quad.w), static_cast<std::uint32_t>(quad.h)};
  for (std::size_t y = 0; y < mask.height; ++y) {
    // This reads page 0 whatever page the quad is on, so it serves only for bitmaps placed there.
    const auto row = atlas.pixels(0).subspan((quad.v + y) * kAtlasSize, kAtlasSize).subspan(quad.u);
    mask.coverage.insert(mask.coverage.end(), row.begin(), row.begin() + mask.width);
  }
  return mask;
}

TEST(Atlas, PacksShelvesWithABorderAndTracksDirtyRows) {
  Atlas atlas;
  const auto place = [&](std::uint32_t width, std::uint32_t height) {
    const AtlasGlyph placed = atlas.put(solid(width, height)).value();
    return std::pair<int, int>(placed.x, placed.y);
  };
  EXPECT_EQ(place(10, 20), std::pair(1, 1));
  // The 10 pixels and a border on each side put this bitmap at 12, and 12 + 2035 + 1 fills the
  // 2048 of the shelf exactly; the next one opens a shelf at row 22.
  EXPECT_EQ(place(2035, 5), std::pair(12, 1));
  EXPECT_EQ(atlas.take_dirty_rows(0), (Atlas::RowRange{0, 22}));
  EXPECT_FALSE(atlas.has_pending_uploads());
  EXPECT_EQ(place(1, 3), std::pair(1, 22));
  EXPECT_EQ(atlas.take_dirty_rows(0), (Atlas::RowRange{21, 26}));
  atlas.invalidate();
  EXPECT_EQ(atlas.take_dirty_rows(0), (Atlas::RowRange{0, 2048}));
  EXPECT_FALSE(atlas.put(solid(2047, 1)));
  EXPECT_FALSE(atlas.put(solid(0, 1)));
}

TEST(Atlas, GrowsToEightPagesAndShrinksAroundPinnedOnes) {
  Atlas atlas;
  const Mask page = solid(2046, 2046);
  for (int number = 0; number < 8; ++number) EXPECT_EQ(atlas.put(page).value().page, number);
  EXPECT_FALSE(atlas.put(page));
  EXPECT_EQ(atlas.evictions(), 0);

  atlas.icons()[{nullptr, 1}] = AtlasGlyph{.page = 4};
  atlas.icons()[{nullptr, 2}] = AtlasGlyph{.page = 5};
  atlas.begin_frame(1 << 4);
  EXPECT_EQ(atlas.page_count(), 8);
  // Page 4 is pinned by its bit and must keep its number, so 0 to 4 stay and the entry on page 5
  // goes with its page. The change comes at the second frame start, not the first.
  atlas.begin_frame(1 << 4);
  EXPECT_EQ(atlas.page_count(), 5);
  EXPECT_TRUE(atlas.icons().contains({nullptr, 1}));
  EXPECT_FALSE(atlas.icons().contains({nullptr, 2}));
  for (int i = 0; i < 7; ++i) EXPECT_NE(atlas.put(page).value().page, 4);

  atlas.begin_frame(0);
  atlas.begin_frame(0);
  EXPECT_EQ(atlas.page_count(), 2);
}

TEST(Atlas, RecyclesAnIdlePageAndClearsOldTexelsAroundNewBitmaps) {
  Atlas atlas;
  atlas.put(solid(2046, 2046));
  atlas.begin_frame(0);
  atlas.begin_frame(0);
  EXPECT_EQ(atlas.put(solid(2, 2)).value().page, 0);
  // The window is the new 2 by 2 bitmap and its border, and an area of 4 means that nothing of the
  // old full page shows around it.
  EXPECT_EQ(area_of(coverage_of(atlas, {.w = 4, .h = 4})), 4);
}

TEST(Subpixel, SmallTextGetsMorePositionsPerPixel) {
  // The horizontal fraction is cut down to a step and not rounded up to the next pixel, so 10.9
  // stays in pixel 10 and -0.1 lands in -1; the height is rounded, 3.5 to 4. At size 40 no
  // fraction is left.
  EXPECT_EQ(SubpixelGrid(12, {}).snap({10.4f, 3.5f}), (Pen{{10, 4}, 20}));
  EXPECT_EQ(SubpixelGrid(12, {}).snap({10.9f, 0}), (Pen{{10, 0}, 40}));
  EXPECT_EQ(SubpixelGrid(12, {}).snap({-0.1f, 0}), (Pen{{-1, 0}, 40}));
  EXPECT_EQ(SubpixelGrid(8, {}).snap({10.9f, 0}), (Pen{{10, 0}, 48}));
  EXPECT_EQ(SubpixelGrid(40, {}).snap({10.99f, 0}), (Pen{{10, 0}}));
  EXPECT_EQ(SubpixelGrid(12, {0.3f, -0.3f}).snap({10, 5}), (Pen{{10, 4}, 15, 3}));
}

TEST(Smoothing, LighterInksAreDilatedMore) {
  InkLevels inks;
  const std::vector<Span> spans{
      {.color = color::kBlack}, {.color = Color{0.5f, 0.5f, 0.5f, 1}}, {}};
  inks.set(color::kWhite, spans);
  // Index 0 is the base ink and the spans follow from 1; a span without a colour and an index past
  // the end act as the base. White grows by 0.0158 per pixel of size, which would be 0.3792 at 24,
  // where 0.3 is expected.
  EXPECT_FLOAT_EQ(inks.dilation(0, 16), 0.2528f);
  EXPECT_FLOAT_EQ(inks.dilation(1, 10), 0.058f);
  EXPECT_FLOAT_EQ(inks.dilation(2, 10), 0.108f);
  EXPECT_FLOAT_EQ(inks.dilation(3, 24), 0.3f);
  EXPECT_FLOAT_EQ(inks.dilation(99, 16), 0.2528f);
}

TEST(Smoothing, DilationGrowsUpwardsAndSidewaysWhicheverWayTheOutlineRuns) {
  const FreeType freetype;
  const auto filled = [&](const Path& path) {
    Mask mask{16, 16, 0, 0, std::vector<std::uint8_t>(256)};
    fill_path(freetype, path, FillRule::NonZero, mask);
    return mask;
  };
  // The square from 2 to 6 grows by 1 to each side and by 2 towards larger y, its foot staying at
  // 2 and its corners cut.
  const Mask expected = filled(parse_svg_path("M2 2H6L7 3V7L6 8H2L1 7V3Z"));
  EXPECT_EQ(filled(dilate(parse_svg_path("M2 2H6V6H2Z"), 1)).coverage, expected.coverage);
  EXPECT_EQ(filled(dilate(parse_svg_path("M2 2V6H6V2Z"), 1)).coverage, expected.coverage);

  // A disc grown by a square gains the square and a band along each side.
  const Path disc = parse_svg_path("M3 6a5 5 0 0 0 10 0a5 5 0 0 0 -10 0Z");
  EXPECT_NEAR(area_of(filled(flatten(dilate(disc, 1)))), std::numbers::pi * 25 + 4 + 40, 2);
  // The x values turn twice on their way, which makes three parts, while y only rises.
  EXPECT_EQ(monotonic_parts({{{0, 0}, {10, 1}, {-9, 2}, {1, 3}}}, Axis::X).size(), 3);
  EXPECT_EQ(monotonic_parts({{{0, 0}, {10, 1}, {-9, 2}, {1, 3}}}, Axis::Y).size(), 1);
}

TEST(Smoothing, HintingIsContinuousAndLandsTheXHeightOnAPixel) {
  const HintMetrics metrics{1000, 510, 705, 1100};
  for (double size = 7; size <= 18; ++size) {
    const ZoneMap map = autohint(metrics, size, 0.1).value();
    // At size 10 the x-height of 5.1 goes in as 5.2, and the result plus another 0.1 must be a
    // whole number.
    const double top = map.apply(0.510 * size + 0.1) + 0.1;
    EXPECT_NEAR(top, std::round(top), 1e-9) << size;
    EXPECT_EQ(map.apply(-1), -1);
    for (double y = 0; y < size; y += 0.01)
      ASSERT_NEAR(map.apply(y + 0.01), map.apply(y), 0.1) << size;
  }
  EXPECT_FALSE(autohint(metrics, 12.5, 0.1));
  EXPECT_FALSE(autohint(metrics, 19, 0.1));
  EXPECT_FALSE(autohint({1000, 660, 700, 1100}, 10, 0.1));
}

TEST(Glyphs, SitOnTheBaselineAndAreRasterisedOnce) {
  TextSystem system = app_text_system();
  // Dilation depends on the ink, so with it on the white letter could need a bitmap of its own and
  // the count of one placement would not hold.
  system.set_smoothing({.dilate = false});
  const std::vector<Span> spans{{.start = 2, .end = 3, .color = color::kWhite}};
  const auto layout = system.layout_rich("L L\nL", spans, kGrid, 4);
  std::vector<GlyphQuad> quads;
  // The first band ends before the second line, and the second starts past the layout's 160
  // pixels, so the L on the second line is never drawn and both quads come from the first call.
  system.glyphs_in_band(*layout, {.origin = {100, 50}, .band_bottom = 79}, quads);
  system.glyphs_in_band(*layout, {.band_top = 161}, quads);

  ASSERT_EQ(quads.size(), 2);
  EXPECT_EQ(system.atlas().placements(), 1);
  EXPECT_EQ(quads[0].y + quads[0].h, 50 + layout->lines()[0].baseline);
  EXPECT_EQ(quads[1].x - quads[0].x, 48);
  EXPECT_EQ(quads[1].byte, 2);
  EXPECT_EQ(quads[1].ink, 1);
  const Mask letter = coverage_of(system.atlas(), quads[0]);
  EXPECT_EQ(letter.coverage[letter.width * 2 - 2], 0) << "the top right of an L is empty";
  EXPECT_EQ(letter.coverage[letter.coverage.size() - 3], 255) << "and its foot is solid";
}

TEST(Glyphs, EachSwitchAndTheSlantChangeTheBitmap) {
  TextSystem system = app_text_system();
  const auto drawn = [&](const TextStyle& style, SmoothingOptions options) {
    std::vector<GlyphQuad> quads;
    system.set_smoothing(options);
    system.glyphs_for_layout(*system.layout_rich("o", {}, style, 1), {}, quads);
    return coverage_of(system.atlas(), quads.at(0));
  };
  EXPECT_GT(area_of(drawn(kBody, {})), area_of(drawn(kBody, {.dilate = false})));
  EXPECT_NE(drawn(kBody, {}).coverage, drawn(kBody, {.hint = false}).coverage);
  EXPECT_NE(drawn(kBody, {}).coverage, drawn(kBody, {.flatten = false}).coverage);
  const TextStyle italic{.italic = true};
  // The upright letter is drawn without hinting here, as slanted text is not hinted and that alone
  // would make a difference.
  EXPECT_NE(drawn(italic, {}).coverage, drawn(kBody, {.hint = false}).coverage);
  EXPECT_EQ(drawn(italic, {}).coverage, drawn(italic, {.hint = false}).coverage);
}

TEST(Glyphs, EmojiAreImagesAtTheTextsSize) {
  TextSystem system = app_text_system();
  std::vector<GlyphQuad> quads;
  system.glyphs_for_layout(*system.layout_rich("🟥", {}, {.size = 16}, 2), {0.4f, 0}, quads);
  ASSERT_EQ(quads.size(), 1);
  EXPECT_EQ(quads[0].x, 0);
  EXPECT_NEAR(quads[0].w, 40, 2);
  const auto frame = system.color_image(quads[0].image).lock();
  const std::uint8_t* middle =
      &frame->rgba[(frame->height / 2 * frame->width + frame->width / 2) * 4];
  EXPECT_GT(middle[0], 2 * middle[2]);
  EXPECT_EQ(middle[3], 255);
}

TEST(Glyphs, AbsurdSizesDrawNothing) {
  TextSystem system = app_text_system();
  std::vector<GlyphQuad> quads;
  // The list of quads is never cleared, so each size must add nothing to it.
  for (const float size : {0.0f, -5.0f, 1e4f, 1e30f, NAN, INFINITY}) {
    system.glyphs_for_layout(*system.layout_rich("M😀", {}, {.size = size}, 1), {}, quads);
    EXPECT_THAT(quads, testing::IsEmpty()) << size;
  }
}

TEST(SvgPath, ShorthandsEqualTheirPlainForms) {
  // A second dot or a sign starts a new number, arc flags need no gap between them, and s and t
  // mirror the last control point. A broken or unknown command ends the path but keeps what came
  // before.
  for (const auto& [data, plain] :
       {std::pair("m1.5.5-1-2 1e1,0", "M1.5 0.5L0.5 -1.5L10.5 -1.5"),
        {"M1 1h2v3H0V1", "M1 1L3 1L3 4L0 4L0 1"},
        {"M0 0c1 0 2 1 2 2s1 2 2 2S5 5 6 6", "M0 0C1 0 2 1 2 2C2 3 3 4 4 4C5 4 5 5 6 6"},
        {"M0 0q1 0 1 1t1 1L3 3T4 4", "M0 0Q1 0 1 1Q1 2 2 2L3 3Q3 3 4 4"},
        {"M1 1L2 2zl3 0", "M1 1L2 2ZM1 1L4 1"},
        {"M0 0a1 1 0 102 0", "M0 0A1 1 0 1 0 2 0"},
        {"M0 0A0 5 0 0 1 3 3A5 5 0 0 1 3 3", "M0 0L3 3"},
        {"M0 0L1 1Z2 2", "M0 0L1 1Z"},
        {"M0 0L1 1L2", "M0 0L1 1"},
        {"M0 0L1 1X2 2L3 3", "M0 0L1 1"}}) {
    EXPECT_EQ(parse_svg_path(data), parse_svg_path(plain)) << data;
    // Two empty paths would be equal as well, so the comparison alone proves too little.
    EXPECT_GE(parse_svg_path(data).size(), 2) << data;
  }
  EXPECT_THAT(parse_svg_path("L1 1"), testing::IsEmpty());
}

TEST(Icons, CoverTheAreaOfTheirShapes) {
  constexpr double kPi = std::numbers::pi;
  const FreeType freetype;
  for (const auto& [source, area] : std::vector<std::pair<std::string_view, double>>{
           {R"(<rect x="2" y="2" width="10px" height="5" opacity="1.5"/>)", 50},
           {R"(<rect rx="99" width="10" height="10"/>)", kPi * 25},
           {R"(<ellipse cx="12" cy="12" rx="8" ry="4" fill-opacity="0.5"></ellipse>)", kPi * 16},
           {R"(<circle cx="12" cy="12" r="8" stroke-width="2" stroke="c"/>)", kPi * 32},
           {R"(<circle cx="12" cy="12" r="8" stroke-width="2" stroke="c" fill="c"/>)", kPi * 81},
           {R"(<line x1="4" y1="4" x2="14" y2="4" stroke="c" stroke-linecap="square"/>)", 11},
           {R"(<path d="M4 4h10v10" stroke="c" stroke-width="4"/>)", 80},
           {R"(<path d="M4 4h10v10" stroke="c" stroke-width="4" stroke-linejoin="bevel"/>)", 78},
           {R"(<path d="M4 4h.01M9 9z" stroke="c" stroke-width="4" stroke-linecap="round"/>)",
            kPi * 8},
           {R"(<path d="M0 0h9v9H0zM3 3h3v3H3z" fill-rule="evenodd"/>)", 72},
           {R"(<path d="M12 12V4a8 8 0 1 1-8 8z"/>)", kPi * 48},
           {R"(<g><text/><rect width="9" height="9" opacity="-1"/><path/></g>)", 0}}) {
    // With 96 pixels for 24 units, 16 pixels make one unit of area. The stroked circle is a ring
    // of 81 - 49 = 32 times pi, and a bevel takes half of the corner's 2 by 2 square, 80 - 2. An
    // expected area of 0 leaves no tolerance.
    EXPECT_NEAR(area_of(icon_coverage(freetype, {"", source}, 96)) / 16, area, area * 0.015)
        << source;
  }
}

TEST(Icons, AreCachedBySizeAndDrawnTopDown) {
  static constexpr Icon kTopHalf{"top", R"(<rect width="24" height="12"/>)"};
  static constexpr Icon kBlank{"blank", ""};
  TextSystem system;
  const GlyphQuad quad = system.icon_quad(kTopHalf, 2, {5, 6}).value();
  EXPECT_THAT(coverage_of(system.atlas(), quad).coverage, testing::ElementsAre(255, 255, 0, 0));
  EXPECT_EQ(system.icon_quad(kTopHalf, 2, {5, 6}), quad);
  EXPECT_FALSE(system.icon_quad(kTopHalf, 0, {}));
  EXPECT_FALSE(system.icon_quad(kTopHalf, 2045, {}));
  EXPECT_FALSE(system.icon_quad(kBlank, 16, {}));
  EXPECT_EQ(system.atlas().placements(), 1);
}

}  // namespace
}  // namespace weft::text
