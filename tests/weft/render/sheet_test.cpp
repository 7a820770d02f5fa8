// A sheet of everything that the renderer draws, one subject to a cell, in both blending spaces.
// To look at it, set WEFT_SHEET_DIR to a folder.

#include <cmath>
#include <numbers>

#include "weft/core/color.h"
#include "weft/render/png.h"
#include "weft/render/stage/stage.h"

namespace weft::render {
namespace {

using namespace display;

constexpr int cell_side = 128;
constexpr int columns = 8;
// The grid has 8 × 4 = 32 cells, and the paint functions take 30 of them in the order of their
// calls. Add a row before a 33rd subject, since its probes would read below the target.
constexpr int rows = 4;
constexpr float quarter_turn = std::numbers::pi_v<float> / 2;

// Source-over for premultiplied colours. The backdrop defaults to white because the test clears to
// white: over(blue * 0.5f) is {0.5, 0.5, 1, 1}.
Premul over(Premul top, Premul under = white) {
  const Premul rest = under * (1 - top.a);
  return {top.r + rest.r, top.g + rest.g, top.b + rest.b, top.a + rest.a};
}

// With an opaque `to` this is plain interpolation: mix(red, blue, 0.25f) is {0.75, 0, 0.25, 1}.
Premul mix(Premul from, Premul to, float share) {
  return over(to * share, from);
}

/// What a Gaussian leaves of a half plane, at a distance outside it.
float bleed(float distance, float sigma) {
  // Pixel centres lie at half coordinates, so the distances passed here end in .5: pixel 107 is
  // 3.5 outside an edge at 104, and with sigma 4 it keeps about 0.19. On the edge itself the
  // result is 0.5, and a negative distance, which is inside, gives more.
  return 0.5f * std::erfc(distance / sigma / std::numbers::sqrt2_v<float>);
}

// Painting only records: instances go to the stage's list and expectations to `probes_`, and there
// are no pixels until the test body renders the whole list. The parameter is the target's format,
// which also decides the space that blending happens in.
class SheetTest : public testing::TestWithParam<gpu::Format> {
 protected:
  struct Probe {
    const char* subject;
    Point at;
    Premul expected;
    float tolerance;
  };

  /// Coordinates from here on count from the next cell's corner.
  void cell(const char* name) {
    // Must come before a subject's shapes and probes, which are placed and named by the cell last
    // begun. Cells fill row by row: index 9 is column 1 of row 1, so its origin is (128, 128).
    subject_ = name;
    const int index = cell_count_++;
    origin_ =
        Point{static_cast<float>(index % columns), static_cast<float>(index / columns)} * cell_side;
  }
  Point at(float x, float y) const { return origin_ + Vec2{x, y}; }
  Rect area(float x, float y, float width, float height) const {
    return Rect::at(at(x, y), {width, height});
  }
  /// The usual place of a cell's subject: from 24 to 104 each way.
  Rect middle() const { return area(24, 24, 80, 80); }
  // Leaves 4 pixels free on each side, so that a filled cell does not touch its neighbours.
  Rect whole_cell() const { return area(4, 4, 120, 120); }
  void push(const Instance& instance) { stage_.list.push(instance); }
  Instance layer(LayerStyle style) const {
    return Instance::begin_layer(middle(), unbounded, style);
  }

  /// `expected` is the blended colour, in whichever space blending happens.
  void probe(float x, float y, Premul expected, float tolerance = 0.012f) {
    // Stored in sheet coordinates, so later cells do not move it. A whole number names the pixel
    // that starts there, whose centre is half a pixel further on; the default tolerance is about
    // three steps of 255.
    probes_.push_back({subject_, at(x, y), expected, tolerance});
  }

  void paint_shapes();
  void paint_atlas_records();
  void paint_clips();
  void paint_layers();
  void paint_backdrops();
  void check(const Picture& picture) const;

  // gtest sets the parameter before it constructs the fixture, so GetParam() is valid in this
  // initialiser.
  Stage stage_{{columns * cell_side, rows* cell_side}, GetParam()};

 private:
  const char* subject_ = "";
  int cell_count_ = 0;
  Point origin_;
  std::vector<Probe> probes_;
};

void SheetTest::paint_shapes() {
  cell("box");
  // The left edge at 24.5 covers half of pixel 24, and the border takes rows 24 to 27, so row 28
  // is already fill. The four radii differ, so that a mixed-up order shows: they run clockwise
  // from the top left, as the corner probes confirm.
  push(Instance::box({area(24.5f, 24, 79.5f, 80), {0, 8, 30, 16}, red, blue, 4}));
  probe(64, 64, red);
  probe(64, 27, blue);
  probe(64, 28, red);
  probe(24, 64, over(blue * 0.5f));
  probe(25, 24, blue);
  probe(103, 24, white);
  probe(97, 97, white);
  probe(30, 98, blue);

  cell("continuous corners and a capsule");
  // A negative radius asks for continuous corners of that size. A circular one of 22 would end at
  // x = 36, while this curve still trims pixel 37.
  push(Instance::box({area(14, 10, 100, 70), Corners::all(-22), black}));
  // The radius is far too large for a height of 24 and has to be cut down to 12, which gives round
  // ends. Half transparent green would also show anything painted twice.
  push(Instance::box({area(14, 92, 100, 24), Corners::all(500), green * 0.5f}));
  // A circular corner would have met the edge by now.
  probe(37, 10, over(black * 0.78f), 0.15f);
  probe(50, 10, black);
  probe(16, 94, white);
  probe(15, 103, over(green * 0.5f));

  cell("shadow");
  push(Instance::shadow({middle(), 6, black, 4}));
  probe(64, 64, black);
  probe(107, 64, over(black * bleed(3.5f, 4)));
  probe(64, 20, over(black * bleed(3.5f, 4)), 0.02f);
  probe(120, 64, white);

  cell("shadow with a hole");
  // The hole sits 4 higher than the shadow's box and is punched out of it, so the middle stays
  // white while the blur beyond the right edge remains.
  push(Instance::shadow({middle(), 12, blue, 5}).with_hole(area(24, 20, 80, 80), 12));
  probe(64, 64, white);
  probe(106, 64, over(blue * bleed(2.5f, 5)));

  cell("bands");
  const Instance ring = Instance::box({middle(), Corners::all(12), {}, blue * 0.5f, 6});
  // Bands count from the box's own corner. The first two meet at 20.5, inside pixel row 44, and
  // the last two at 60, between rows 83 and 84. As the border is half transparent, a gap would
  // look too light and an overlap too dark. The middle band spans only the left side, so the right
  // border is missing at row 64.
  for (const Bounds& band : {Bounds{-2, -2, 82, 20.5f}, {-2, 20.5f, 12, 60}, {-2, 60, 82, 82}}) {
    push(ring.banded(band));
  }
  for (const float y : {43, 44, 45, 83, 84}) probe(26, y, over(blue * 0.5f));
  probe(101, 64, white);

  cell("inset shadows");
  push(Instance::inset_shadow({area(14, 10, 100, 60), Corners::all(10), black, 3, 2, {0, 0}}));
  // Without blur the shadow has hard edges: spread 2 and offset 3 put the left one at 14 + 2 + 3 =
  // 19, so pixel 18 is red and 19 is not. On the right the edge moves to 115, past the box, and
  // nothing shows.
  push(Instance::inset_shadow({area(14, 80, 100, 40), Corners::all(10), red, 0, 2, {3, 0}}));
  probe(64, 40, white);
  probe(17, 40, over(black * bleed(1.5f, 3)));
  probe(18, 100, red);
  probe(19, 100, white);
  probe(113, 100, white);

  cell("vertical gradients");
  push(Instance::vertical_gradient({area(10, 24, 50, 80), Corners::all(8), red}, blue));
  // With a border, the gradient runs along the border and the fill stays flat green; without one,
  // as above, it runs through the fill. Row 43 has its centre 19.5 into a height of 80.
  push(Instance::vertical_gradient({area(68, 24, 50, 80), Corners::all(8), green, red, 6}, blue));
  probe(35, 43, mix(red, blue, 19.5f / 80));
  probe(70, 83, mix(red, blue, 59.5f / 80));
  probe(93, 64, green);

  cell("strokes");
  // The width given is half the stroke's: row 25, whose centre is 5.5 from the line, is still red.
  // The last value picks round ends, which reach beyond the end point, where flat ones stop at it.
  // A stroke of no length is therefore a disc when round and nothing when flat.
  push(Instance::stroke({at(24, 20), at(104, 20), 6, red, false}));
  push(Instance::stroke({at(24, 40), at(104, 40), 6, blue, true}));
  push(Instance::stroke({at(24, 56.5f), at(104, 56.5f), 0.25f, black}));
  push(Instance::stroke({at(24, 110), at(84, 70), 3, black, true}));
  push(Instance::stroke({at(104, 80), at(104, 80), 6, red, true}));
  push(Instance::stroke({at(104, 104), at(104, 104), 6, red, false}));
  probe(103, 25, red);
  probe(104, 20, white);
  probe(108, 40, blue);
  probe(109, 45, white);
  probe(64, 56, over(black * 0.5f));
  probe(54, 90, black);
  probe(104, 80, red);
  probe(104, 104, white);

  cell("concave polygon");
  const Point tip = at(64, 16);
  const Point notch = at(64, 76);
  // The polygon is cut in two along the line from tip to notch, and the edge flags of both
  // triangles leave out that shared side. The probes at 63 and 64 lie on either side of it and
  // would show a seam or a double layer in the half transparent blue.
  push(Instance::triangle(
      {tip, at(110, 110), notch, blue * 0.5f, Triangle::edge_ab | Triangle::edge_bc}));
  push(Instance::triangle(
      {tip, notch, at(18, 110), blue * 0.5f, Triangle::edge_bc | Triangle::edge_ca}));
  probe(63, 50, over(blue * 0.5f));
  probe(64, 50, over(blue * 0.5f));
  probe(64, 90, white);

  cell("dashed border");
  // The centre line is 2 × (76 + 76) - (8 - 2π) × 14 = 280 long: fourteen periods.
  push(Instance::dashed_border({middle(), Corners::all(16), red, red, 4, 12, 8}));
  // The pattern starts at x = 40, where the top left corner ends, and runs clockwise with 12 on
  // and 8 off: red to 52, white to 60, red to 72. Each straight side is 48 long and each corner
  // about 22, so the right side starts at 70, and pixel 43 there lies at 73.5, in the gap from 72
  // to 80.
  probe(45, 25, red);
  probe(55, 25, white);
  probe(65, 25, red);
  probe(101, 43, white);
  probe(101, 55, red);
  probe(82, 101, red);
  probe(72, 101, white);
  probe(25, 72, red);
  probe(64, 64, white);

  cell("linear gradient");
  const Vec2 rightwards{1.f / 80, 0};
  const GradientStop centre{0.5f, green * 0.5f, true};
  // One instance for each pair of stops, meeting at the middle, x = 64. Pixels 63 and 64 are half
  // a pixel from the join on either side, hence their wider tolerance; if both instances painted
  // there, the half transparent green would be too strong.
  push(Instance::linear_gradient({middle(), Corners::all(8), {0.25f, red}, centre}, rightwards));
  push(Instance::linear_gradient({middle(), Corners::all(8), centre, {1, blue}}, rightwards));
  probe(30, 64, red);
  probe(63, 64, over(green * 0.5f), 0.03f);
  probe(64, 64, over(green * 0.5f), 0.03f);
  probe(83, 64, mix(over(green * 0.5f), blue, 19.5f / 40));

  cell("radial gradient");
  // The centre counts from the box's corner, so 40.5 is the centre of pixel 64. Pixel 84 is 20 of
  // 40 away across and row 74 is 10 of 20 away down, which puts both half way along. Beyond the
  // last stop the colour holds.
  push(Instance::radial_gradient({middle(), Corners::all(8), {0, red}, {1, blue}}, {40.5f, 40.5f},
                                 {40, 20}));
  probe(64, 64, red);
  probe(84, 64, mix(red, blue, 0.5f));
  probe(64, 74, mix(red, blue, 0.5f));
  probe(64, 100, blue);
}

/// A 16 by 24 letter F, whose lower bar is half covered.
text::Mask letter() {
  text::Mask mask{.width = 16, .height = 24};
  for (uint32_t y = 0; y < mask.height; ++y) {
    for (uint32_t x = 0; x < mask.width; ++x) {
      // Coverage is stored row by row. The solid stem is tested first, so it stays solid where the
      // bar crosses it.
      mask.coverage.push_back(x < 4 || y < 4 ? 255 : y >= 10 && y < 14 && x < 12 ? 128 : 0);
    }
  }
  return mask;
}

void SheetTest::paint_atlas_records() {
  const text::AtlasGlyph placed = stage_.glyphs.put(letter()).value();
  const Point texel{static_cast<float>(placed.x), static_cast<float>(placed.y)};

  cell("glyphs");
  push(Instance::glyph({.rect = area(10, 10, 16, 24), .color = black, .texel = texel}));
  // The exponent is applied to coverage: the half covered bar becomes 0.5 × 0.5 = 0.25, while
  // solid parts stay as they are.
  push(Instance::glyph(
      {.rect = area(40, 10, 16, 24), .color = black, .texel = texel, .exponent = 2}));
  // The turn is clockwise about the rectangle's centre, (88, 22), so the letter now spans x from
  // 76 to 100 and its top bar stands at the right.
  push(Instance::glyph(
      {.rect = area(80, 10, 16, 24), .color = red, .texel = texel, .radians = quarter_turn}));
  // Here 16 by 24 texels are stretched over 48 by 72 pixels, three to a texel: pixel (35, 80)
  // falls into texel (8, 12), in the half covered bar.
  push(Instance::glyph({area(10, 44, 48, 72), blue, 0, texel, {16, 24}}));
  push(Instance::glyph({area(74, 56, 32, 48), black, 0, texel, {16, 24}, 1, 0.5f}));
  probe(13, 33, black);
  probe(14, 33, white);
  probe(18, 21, over(black * 0.5f));
  probe(48, 21, over(black * 0.25f));
  probe(98, 28, red);
  probe(78, 28, white);
  probe(54, 50, blue);
  probe(35, 80, over(blue * 0.5f));

  cell("images");
  Pixels neighbour;
  neighbour.set(1, 2, {0, 0, 0, 255, 0, 0, 0, 255});
  stage_.images.place(neighbour, {});
  Pixels image;
  image.set(2, 2, {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0});
  Pixels grey;
  grey.set(1, 1, {128, 128, 128, 255});
  Pixels decoded;
  decoded.set_levels({{1, 1, {188, 0, 0, 128}}});
  const auto show = [&](const Pixels& pixels, Rect rect, float opacity) {
    const Placement where = stage_.images.place(pixels, rect.size()).value();
    push(Instance::image(
        {rect, Corners::all(10), where.page, where.texels(), where.premultiplied, opacity}));
  };
  show(image, area(24, 8, 80, 80), 1);
  show(grey, area(8, 96, 32, 24), 1);
  show(decoded, area(48, 96, 32, 24), 1);
  show(neighbour, area(88, 96, 32, 24), 0.25f);
  probe(24, 22, red);
  probe(24, 8, white);
  // Two texels over 80 pixels have their centres at 20 and 60, and this pixel's is at 39.5, so
  // green's share is 19.5 / 40 = 0.4875. The row lies above the first texel centre, where the top
  // row just continues. Below, blue fades to transparent by the same share.
  probe(63, 14, mix(red, green, 0.4875f));
  probe(63, 80, over(blue * 0.5125f));
  // Grey is not the same in both spaces: 128 blends as about 0.50 when bytes are blended as they
  // are, and as about 0.22 when they are made linear first.
  const float level =
      stage_.renderer.srgb_blend() ? 128.f / 255 : color::srgb_to_linear(128.f / 255);
  probe(24, 108, {level, level, level, 1});
  probe(64, 108, over(red * 0.5f));
  probe(104, 108, over(black * 0.25f));
}

void SheetTest::paint_clips() {
  const auto fill_cell = [&](const Clip& clip) {
    push(Instance::box({.rect = whole_cell(), .fill = blue}).clipped(clip));
  };

  cell("hard clip");
  fill_cell({Bounds::of(area(24.25f, 24, 79.75f, 80))});
  probe(23, 64, white);
  probe(24, 64, over(blue * 0.75f));
  probe(103, 103, blue);
  probe(64, 104, white);

  cell("rounded clip");
  fill_cell(Clip{Bounds::of(middle())}.rounded({30, 0, 12, 0}));
  probe(30, 30, white);
  probe(103, 24, blue);
  probe(102, 102, white);
  probe(98, 98, blue);
  probe(24, 103, blue);

  cell("fades");
  const Bounds clip = Bounds::of(middle());
  // The fades belong to bounds that reach 10 further right than the clip, so the right one runs
  // from 93 to 114 and is cut at 104. Pixel 103 is 10.5 of 21 from its end, half way, as is row 34
  // in the top fade.
  const Bounds faded{clip.left, clip.top, clip.right + 10, clip.bottom};
  fill_cell({clip, pack_fade({.top = 21, .right = 21}, faded, clip)});
  probe(50, 34, over(blue * 0.5f));
  probe(50, 24, white);
  probe(24, 103, blue);
  // The clip cuts the right fade at its middle.
  probe(103, 80, over(blue * 0.5f));
  probe(104, 80, white);
}

void SheetTest::paint_layers() {
  const auto two_boxes = [&] {
    stage_.box(area(24, 24, 56, 56), red);
    stage_.box(area(48, 48, 56, 56), blue);
  };

  cell("faded layer");
  // Opacity applies once to the finished layer. Were it applied to each box, red would show
  // through blue where they overlap.
  stage_.layer(layer({.opacity = 0.5f}), two_boxes);
  probe(30, 30, over(red * 0.5f));
  probe(64, 64, over(blue * 0.5f));

  cell("nested layers with a rounded clip");
  stage_.layer(Instance::begin_layer(whole_cell(), Bounds::of(middle()),
                                     {.opacity = 0.8f, .corner_radius = 20}),
               [&] {
                 stage_.box(whole_cell(), green);
                 stage_.layer(layer({}),
                              [&] { stage_.layer(layer({.opacity = 0.5f}), two_boxes); });
                 // A fully transparent layer must leave no trace; the green probe would turn dark
                 // if its black got through.
                 stage_.layer(layer({.opacity = 0}), [&] { stage_.box(whole_cell(), black); });
               });
  probe(26, 26, white);
  probe(95, 34, over(green * 0.8f));
  probe(64, 64, over(mix(green, blue, 0.5f) * 0.8f));

  cell("turned layers");
  const Instance wide =
      Instance::begin_layer(area(4, 54, 120, 20), Bounds::of(area(44, 10, 40, 100)), {});
  // The contents are painted upright and the layer is turned as a whole, so its left end comes out
  // on top. The clip does not turn with it: it still ends at y = 10, which is why row 8 is white.
  stage_.layer(wide.turned(quarter_turn, at(64, 64)), [&] {
    stage_.box(area(4, 54, 60, 20), red);
    stage_.box(area(64, 54, 60, 20), blue);
  });
  stage_.layer(Instance::begin_layer(area(10, 50, 28, 28), unbounded, {}).turned(0.6f, at(24, 64)),
               [&] { stage_.box(area(10, 50, 28, 28), black); });
  probe(64, 12, red);
  probe(64, 8, white);
  probe(64, 108, blue);
  probe(100, 64, white);
  probe(24, 64, black);
  probe(11, 51, white);

  cell("plus-lighter layer");
  // Contents add up inside the layer, a nested layer included: red and blue make {1, 0, 1, 1},
  // with alpha held at 1. The sum is then laid over the sheet at half opacity, not added to it.
  stage_.layer(layer({.opacity = 0.5f, .plus_lighter = true}), [&] {
    two_boxes();
    stage_.layer(layer({}), [&] { stage_.box(area(24, 24, 20, 20), green); });
  });
  probe(64, 64, over(Premul{1, 0, 1, 1} * 0.5f));
  probe(30, 30, over(Premul{1, 1, 0, 1} * 0.5f));

  for (const float sigma : {2.f, 7.f}) {
    cell("blurred layer");
    stage_.layer(layer({.blur = sigma}), [&] { stage_.box(middle(), blue); });
    probe(64, 64, blue);
    // The box fills the layer's bounds, so the blur has to reach beyond them. Pixel 104 + `out`
    // and row 23 - `out` both have their centres `out` + 0.5 outside the edge; -4 is well inside.
    for (const float out : {-4, 0, 3}) {
      probe(104 + out, 64, over(blue * bleed(out + 0.5f, sigma)), 0.02f);
      probe(64, 23 - out, over(blue * bleed(out + 0.5f, sigma)), 0.02f);
    }
  }

  for (const float sigma : {2.f, 5.f}) {
    cell("blurred plus-lighter layer");
    stage_.layer(layer({.blur = sigma, .plus_lighter = true}), [&] {
      // Three reds add up to more than one and must be held at one before the blur, or the soft
      // edge would be three times too strong.
      for (int count = 0; count < 3; ++count) stage_.box(middle(), red);
    });
    probe(105, 64, over(red * bleed(1.5f, sigma)), 0.02f);
  }

  cell("cached layer");
  // The second render of the test takes this layer from what was kept, so its pixels must come out
  // the same both times.
  stage_.layer(layer({}).cached(middle(), {1, 1}), two_boxes);
  probe(30, 30, red);
  probe(103, 103, blue);
}

void SheetTest::paint_backdrops() {
  const auto stripes = [&] {
    stage_.box(whole_cell(), blue);
    // Stripes of 4 in every 8 pixels make red and blue equal on average, so a wide enough blur
    // gives a flat purple. Pixel 45 lies over red and 49 over blue, and both must end up alike.
    for (float x = 4; x < 124; x += 8) stage_.box(area(x, 4, 4, 120), red);
  };
  const auto frost = [&](float radius, float opacity) {
    push(Instance::backdrop_blur({middle(), Corners::all(-16), radius, 1, opacity}));
  };
  const Premul purple = mix(red, blue, 0.5f);

  cell("backdrop blur");
  stripes();
  // The blur sees what was painted before it, so the green box that follows stays sharp.
  frost(8, 1);
  stage_.box(area(56, 56, 16, 16), green);
  probe(45, 64, purple, 0.02f);
  probe(49, 64, purple, 0.02f);
  probe(64, 64, green);
  probe(25, 25, blue);
  probe(21, 64, red);

  cell("faint backdrop blur in a layer");
  stage_.layer(Instance::begin_layer(whole_cell(), unbounded, {.opacity = 0.5f}), [&] {
    stripes();
    // Half opacity mixes the blurred stripes with the sharp ones. The backdrop is the layer's own
    // contents, before the layer's opacity is applied.
    frost(8, 0.5f);
  });
  probe(61, 64, over(mix(red, purple, 0.5f) * 0.5f), 0.02f);

  cell("backdrop blur keeps an edge in place");
  stage_.box(area(4, 4, 60, 120), black);
  frost(6, 1);
  probe(63, 64, over(black * bleed(-0.5f, 6)), 0.02f);
  probe(70, 64, over(black * bleed(6.5f, 6)), 0.04f);

  cell("effect slot");
  push(Instance::effect_slot({.rect = middle(), .reads_backdrop = true}));
  probe(64, 64, white);
}

void SheetTest::check(const Picture& picture) const {
  for (const Probe& probe : probes_) {
    // Truncation picks the pixel that holds the point.
    const Rgba pixel = picture.at(static_cast<int>(probe.at.x), static_cast<int>(probe.at.y));
    const std::array expected{probe.expected.r, probe.expected.g, probe.expected.b};
    for (size_t channel = 0; channel < expected.size(); ++channel) {
      const float stored = static_cast<float>(pixel[channel]) / 255;
      // An sRGB target stores encoded bytes, so they are made linear again before being compared
      // with the blended colour.
      EXPECT_NEAR(gpu::is_srgb(GetParam()) ? color::srgb_to_linear(stored) : stored,
                  expected[channel], probe.tolerance)
          << probe.subject << ": channel " << channel << " at " << std::fmod(probe.at.x, cell_side)
          << ", " << std::fmod(probe.at.y, cell_side);
    }
    // Nothing drawn over an opaque clear may lower its alpha.
    EXPECT_EQ(pixel[3], 255) << probe.subject;
  }
}

TEST_P(SheetTest, ShowsWhatItShould) {
  paint_shapes();
  paint_atlas_records();
  paint_clips();
  paint_layers();
  paint_backdrops();

  const DrawOptions on_white{.clear = gpu::ClearColor{1, 1, 1, 1}};
  const Picture picture = stage_.render(on_white);
  if (const char* folder = std::getenv("WEFT_SHEET_DIR")) {
    const std::string path = folder + ("/sheet-" + std::string(gpu::name_of(GetParam())) + ".png");
    ASSERT_TRUE(write_png(path, picture.size.width, picture.size.height, picture.rgba));
  }
  check(picture);

  // Now the targets and the pyramid hold leftovers, and the cached layer is not drawn again.
  EXPECT_TRUE(stage_.render(on_white).rgba == picture.rgba);
  EXPECT_EQ(stage_.renderer.stats().uploaded_bytes, 0U);
}

INSTANTIATE_TEST_SUITE_P(Blending, SheetTest,
                         testing::Values(gpu::Format::Rgba8UnormSrgb, gpu::Format::Bgra8Unorm),
                         [](const auto& info) {
                           // Named for the blending, not the format: an sRGB format blends in
                           // linear light, while for the other the stage switches blending of
                           // encoded values on.
                           return gpu::is_srgb(info.param) ? "Linear" : "Srgb";
                         });

}  // namespace
}  // namespace weft::render
