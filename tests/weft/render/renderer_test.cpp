/*
 * Tests the renderer mostly by drawing small scenes offscreen and comparing the pixels read back,
 * the bytes uploaded and the device's counters. A test typically builds a Stage, pushes records
 * into its list and renders; it calls prepare and submit apart where it has to look or act between
 * them. Records stay in the list until cleared, so a second render shows what a change alone
 * costs. Colours are premultiplied, and expected pixels are red, green, blue and alpha levels from
 * 0 to 255. Further tests cover the instance buffer, alpha division, PNG writing and the
 * prewarming of a GPU.
 */
#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <utility>

#include <gmock/gmock.h>
#include <spng.h>

#include "base/files.h"
#include "support/environment.h"
#include "weft/render/gpu.h"
#include "weft/render/instance_buffer.h"
#include "weft/render/png.h"
#include "weft/render/prewarm.h"
#include "weft/render/spring_tracks.h"
#include "weft/render/stage/stage.h"
#include "weft/render/surface_alpha.h"

namespace weft::render {
namespace {

using namespace display;
using testing::ElementsAre;
using testing::HasSubstr;

TEST(InstanceUpload, WritesOnlyWhatChanged) {
  gpu::Staging staging(shared_device());
  InstanceBuffer buffer(shared_device());
  std::vector<Instance> list(1000);
  using Ranges = std::vector<InstanceRange>;
  // Resizes the list, changes the records named, uploads, and returns the half-open ranges
  // written. The list lives on between calls, so each call is measured against the one before.
  const auto upload = [&](std::vector<size_t> changed, size_t count) {
    list.resize(count);
    for (const size_t index : changed) list[index].fill.r += 1;
    buffer.upload(list, staging);
    return Ranges(buffer.written().begin(), buffer.written().end());
  };

  // The first upload writes everything, as the buffer holds nothing yet.
  EXPECT_EQ(upload({}, 1000), (Ranges{{0, 1000}}));
  EXPECT_EQ(upload({}, 1000), Ranges{});
  EXPECT_EQ(upload({5, 60}, 1000), (Ranges{{5, 61}}));
  EXPECT_EQ(upload({5, 200}, 1000), (Ranges{{5, 6}, {200, 201}}));
  // Between 60 and 125 lie 64 unchanged records, which are written along to make one range;
  // between 125 and 191 lie 65, which split it.
  EXPECT_EQ(upload({60, 125, 191, 999}, 1000), (Ranges{{60, 126}, {191, 192}, {999, 1000}}));
  // The 24 added records count as changed and join up with 990, since only nine unchanged ones lie
  // between.
  EXPECT_EQ(upload({990}, 1024), (Ranges{{990, 1024}}));
  EXPECT_EQ(upload({}, 10), Ranges{});
  // Records beyond the last count are written again, even though the buffer was once filled that
  // far.
  EXPECT_EQ(upload({}, 20), (Ranges{{10, 20}}));
  // Negative zero equals zero as a float but has other bits, so this passes only if records are
  // not compared as floats.
  list[3].uv.x = -0.f;
  EXPECT_EQ(upload({}, 20), (Ranges{{3, 4}}));
  // One record more than 1024 needs a larger buffer, which starts empty and takes the whole list;
  // its room doubles to 2048.
  EXPECT_EQ(upload({}, 1025), (Ranges{{0, 1025}}));
  EXPECT_EQ(buffer.buffer().size(), 2048 * sizeof(Instance));
}

// Submits twenty frames without waiting in between, each with its own red level. If a frame's
// records were overwritten before the GPU had read them, its readback would show a later frame's
// number.
TEST(Renderer, FramesInFlightKeepTheirOwnRecords) {
  Stage stage({256, 256});
  std::vector<gpu::Buffer> frames;
  for (int frame = 0; frame < 20; ++frame) {
    stage.list.clear();
    stage.list.push(Instance::shadow({{0, 0, 256, 256}, 8, blue, 30}));
    // The opaque box covers the shadow at the first pixel, whose red byte is then exactly the
    // frame's number.
    stage.box({0, 0, 4, 4}, {static_cast<float>(frame) / 255, 0, 0, 1});
    stage.prepare();
    gpu::CommandEncoder encoder = stage.device.create_command_encoder();
    stage.renderer.draw(encoder, stage.target.texture(), gpu::ClearColor{});
    stage.target.copy_to(encoder, frames.emplace_back(stage.target.create_readback_buffer()));
    stage.renderer.submit(std::move(encoder));
  }
  // The readback buffers may be read only once the GPU has finished all the copies.
  stage.device.wait_idle();
  for (int frame = 0; frame < 20; ++frame) EXPECT_EQ(stage.target.unpack(frames[frame])[0], frame);
}

text::Mask solid_mask(uint32_t side, uint8_t coverage) {
  return {.width = side, .height = side, .coverage = std::vector<uint8_t>(side * side, coverage)};
}

// Shows a 4x4 piece from the glyph's top left corner on the page, however large the glyph is.
Instance glyph_at(float x, const text::AtlasGlyph& glyph) {
  return Instance::glyph(
      {{x, 0, 4, 4}, red, glyph.page, {static_cast<float>(glyph.x), static_cast<float>(glyph.y)}});
}

TEST(Renderer, FollowsTheAtlases) {
  Stage stage({16, 4});
  const text::AtlasGlyph first = stage.glyphs.put(solid_mask(4, 100)).value();
  stage.list.push(glyph_at(0, first));
  // Opaque red under a coverage of 100 gives 100 in both red and alpha, as colours are
  // premultiplied.
  EXPECT_TRUE(stage.render().shows(1, 1, {100, 0, 0, 100}));
  // A new page's texture gets the rows that hold glyphs, not the blank ones below.
  EXPECT_LT(stage.renderer.stats().uploaded_bytes, 8 * text::kAtlasSize);
  // Neither the list nor the atlas has changed since the render, so nothing is sent.
  EXPECT_EQ(stage.prepare().uploaded_bytes, 0U);

  stage.list.push(glyph_at(4, stage.glyphs.put(solid_mask(4, 150)).value()));
  EXPECT_TRUE(stage.render().shows(5, 1, {150, 0, 0, 150}));
  EXPECT_LT(stage.renderer.stats().uploaded_bytes, 8 * text::kAtlasSize);

  // Only the page differs between the two frames' records.
  const text::AtlasGlyph large = stage.glyphs.put(solid_mask(2046, 200)).value();
  // The large glyph has to land on a second page, so that one frame reads from two: the new page
  // at x 1 and the old one at x 5.
  ASSERT_EQ(large.page, 1);
  stage.list.instances[0] = glyph_at(0, large);
  const Picture two_pages = stage.render();
  EXPECT_TRUE(two_pages.shows(1, 1, {200, 0, 0, 200}));
  EXPECT_TRUE(two_pages.shows(5, 1, {150, 0, 0, 150}));

  // One image page, as its size changes with the image.
  Pixels image;
  // The level changes each time, so a texture left over from the pass before would show. The
  // second pass keeps the width, which catches new content at an old size; the third shrinks it.
  for (const auto& [width, level] : {std::pair{1100U, 40}, {1100U, 50}, {8U, 60}}) {
    stage.images.end_frame();
    stage.images.end_frame();
    std::vector<uint8_t> rgba(4 * width, 255);
    for (uint32_t x = 0; x < width; ++x) rgba[4 * x] = level;
    image.set(width, 1, rgba);
    const Placement placed = stage.images.place(image, {}).value();
    stage.list.instances = {Instance::image({{0, 0, 16, 4}, {}, placed.page, placed.texels()})};
    EXPECT_TRUE(stage.render().shows(15, 1, {level, 255, 255, 255}));
  }
}

// A glyph page's texture starts with the rows in use and is made taller as the shelves go lower;
// a glyph below the first texture's rows would otherwise read the texture's last row.
TEST(Renderer, GrowsAGlyphPagesTextureWithItsShelves) {
  Stage stage({8, 4});
  const text::AtlasGlyph top = stage.glyphs.put(solid_mask(4, 100)).value();
  stage.list.push(glyph_at(0, top));
  EXPECT_TRUE(stage.render().shows(1, 1, {100, 0, 0, 100}));
  EXPECT_LT(stage.renderer.stats().uploaded_bytes, 16 * text::kAtlasSize);

  // A tall glyph on the next shelf, blank but for its last rows, shown from its bottom.
  constexpr uint32_t height = 600;
  text::Mask tall{.width = 4, .height = height, .coverage = std::vector<uint8_t>(4 * height, 0)};
  // Only the last eight of the 600 rows have any coverage.
  std::fill(tall.coverage.end() - 4 * 8, tall.coverage.end(), uint8_t{200});
  const text::AtlasGlyph low = stage.glyphs.put(tall).value();
  ASSERT_EQ(low.page, top.page);
  ASSERT_GT(low.y + height, 512U);
  // The quad starts at y -596, so just the glyph's last four rows fall on the target's rows 0 to
  // 3. They are covered rows, and pixel (5, 1) must show 200.
  stage.list.push(Instance::glyph({{4, 4.0f - height, 4, height},
                                   red,
                                   low.page,
                                   {static_cast<float>(low.x), static_cast<float>(low.y)}}));
  const Picture both = stage.render();
  EXPECT_TRUE(both.shows(1, 1, {100, 0, 0, 100}));
  EXPECT_TRUE(both.shows(5, 1, {200, 0, 0, 200}));
}

// Uploads that were recorded but never submitted must not count as done.
TEST(Renderer, UploadsEverythingAgainAfterALoss) {
  Stage stage({4, 4});
  stage.list.push(glyph_at(0, stage.glyphs.put(solid_mask(4, 255)).value()));
  const uint64_t everything = stage.prepare().uploaded_bytes;
  {
    const gpu::Texture other = stage.device.create_texture({"other", {1, 1}});
    // The flush records the pending writes into an encoder that is destroyed at the end of this
    // block without being submitted, so its copies never run.
    stage.renderer.staging().write_texture_rows(other, 0, std::array<std::byte, 4>{});
    gpu::CommandEncoder dropped = stage.device.create_command_encoder();
    stage.renderer.staging().flush(dropped);
  }
  EXPECT_TRUE(stage.render().shows(1, 1, shows_red));
  // The same byte count as the first time shows that glyph rows and records were all sent again.
  EXPECT_EQ(stage.renderer.stats().uploaded_bytes, everything);
}

TEST(Renderer, ARecordThatGainsAFeatureIsDrawnWithIt) {
  Stage stage({32, 32});
  stage.box({0, 0, 32, 32}, red);
  EXPECT_TRUE(stage.render().shows(1, 1, shows_red));
  // The same record is edited in place. With a radius of -10 its corners no longer cover pixel (1,
  // 1), and without radii it is a full box again.
  stage.list.instances[0].radii = Corners::all(-10);
  EXPECT_TRUE(stage.render().shows(1, 1, nothing));
  stage.list.instances[0].radii = {};
  EXPECT_TRUE(stage.render().shows(1, 1, shows_red));
  // This time the clip carries the corner: only the second, at the top right, is cut, so the check
  // moves to (30, 1).
  stage.list.instances[0] =
      stage.list.instances[0].clipped(Clip{{0, 0, 32, 32}}.rounded({0, -10, 0, 0}));
  EXPECT_TRUE(stage.render().shows(30, 1, nothing));
}

// Draws a seven-pointed star as a fan of 14 triangles around its centre. Neighbours share a spoke,
// and each pixel along it must be covered once: twice would give an alpha near 191, not at all
// would give 0.
TEST(Renderer, AHalfTransparentConcavePolygonHasNoSeams) {
  constexpr int points = 14;
  constexpr float inner_radius = 30;
  Stage stage({128, 128});
  // The fixed seed gives the same stars on each run.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> unit;

  for (int round = 0; round < 10; ++round) {
    // The first star's spokes run exactly through pixel centres.
    const Point centre =
        round == 0 ? Point{64.5f, 64.5f} : Point{62 + 4 * unit(random), 62 + 4 * unit(random)};
    const float phase = round == 0 ? 0 : unit(random);
    const auto vertex = [&](int index) {
      const float angle =
          phase + 2 * std::numbers::pi_v<float> * static_cast<float>(index % points) / points;
      const Vec2 arm = Vec2{std::cos(angle), std::sin(angle)} * (index % 2 ? 60 : inner_radius);
      return centre + (round == 0 ? Vec2{std::round(arm.x), std::round(arm.y)} : arm);
    };
    stage.list.clear();
    for (int index = 0; index < points; ++index) {
      // Only bc, the outer side, is flagged as an edge; the two sides at the centre are shared
      // with the neighbours.
      stage.list.push(Instance::triangle(
          {centre, vertex(index), vertex(index + 1), red * 0.5f, Triangle::edge_bc}));
    }

    const Picture picture = stage.render();
    for (int y = 0; y < 128; ++y) {
      for (int x = 0; x < 128; ++x) {
        const int alpha = picture.at(x, y)[3];
        const float distance = (Point{x + 0.5f, y + 0.5f} - centre).length();
        // Half of 255 is 127.5, so either 127 or 128 is right for a pixel covered once.
        ASSERT_LE(alpha, 128) << "covered twice at " << x << ", " << y << " in round " << round;
        // The outline comes no nearer to the centre than its inner corners, about 30 away. Within
        // 28 each pixel lies fully inside, clear of the smoothed edge; further out only double
        // cover is checked.
        if (distance > inner_radius - 2) continue;
        ASSERT_GE(alpha, 127) << "a gap at " << x << ", " << y << " in round " << round;
      }
    }
  }
}

TEST(Renderer, ClearsDrawsOverAndDrawsRanges) {
  Stage stage({8, 4});
  EXPECT_TRUE(stage.render({.clear = gpu::ClearColor{0, 0, 1, 1}}).shows(0, 0, shows_blue));

  stage.box({0, 0, 2, 4}, red);
  stage.layer(Instance::begin_layer({2, 0, 2, 4}, {0, 0, 8, 4}, {}),
              [&] { stage.box({2, 0, 2, 4}, red); });
  stage.box({4, 0, 2, 4}, red);
  // Records 1 to 3 are the layer's begin, its box and its end. Without a clear colour the blue of
  // the first render stays wherever they do not draw, and the boxes at 0 and 4 are left out.
  const Picture picture = stage.render({.begin = 1, .end = 4});
  EXPECT_TRUE(picture.shows(1, 1, shows_blue));
  EXPECT_TRUE(picture.shows(3, 1, shows_red));
  EXPECT_TRUE(picture.shows(5, 1, shows_blue));

  // This style runs the death test in a freshly started process instead of a bare fork, which
  // would not carry over threads that are already running.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Ending at 3 takes in the layer's begin and its box but not its end.
  EXPECT_DEATH(stage.submit({.end = 3}), "draw_range must not split a layer scope");
}

// Pipelines for a new format are made on the first switch and kept, so going back adds none.
// srgb_blend is true for the plain format, which blends encoded values, and false for the sRGB
// one, which blends linear light.
TEST(Renderer, SwitchingFormatsBackCostsNothing) {
  Stage stage({1, 1}, gpu::Format::Bgra8UnormSrgb);
  const int64_t pipelines = stage.device.counters().pipelines;
  stage.renderer.set_format(gpu::Format::Bgra8Unorm);
  EXPECT_TRUE(stage.renderer.srgb_blend());
  const int64_t with_both = stage.device.counters().pipelines;
  EXPECT_GT(with_both, pipelines);
  stage.renderer.set_format(gpu::Format::Bgra8UnormSrgb);
  EXPECT_FALSE(stage.renderer.srgb_blend());
  EXPECT_EQ(stage.device.counters().pipelines, with_both);
}

TEST(Renderer, GuestsGetTheirTurnInPaintOrder) {
  // Writes down the calls it gets as text, so that order and arguments are compared in one go.
  struct Recorder : GuestPainter {
    void prepare_effect(gpu::CommandEncoder&, const EffectSite& site) override {
      calls.push_back("prepare " + std::to_string(site.slot.id));
    }
    void draw_effect(gpu::RenderPass&, const EffectSite& site) override {
      calls.push_back("effect " + std::to_string(site.slot.id) +
                      (site.backdrop ? " over a backdrop" : ""));
    }
    std::vector<std::string> calls;
  } recorder;

  constexpr Rect rect{0, 0, 8, 8};
  Stage stage({8, 8});
  stage.list.push_surface({});
  // An id above 65535 shows that slots keep more than 16 bits of it.
  stage.list.push(Instance::effect_slot({.rect = rect, .id = 70'000}));
  stage.list.push_surface({});
  stage.layer(Instance::begin_layer(rect, unbounded, {}).cached(rect, {1, 1}),
              [&] { stage.list.push_surface({}); });
  // Lies wholly outside the 8x8 target, so the guest must not be called for it.
  stage.list.push(Instance::effect_slot({.rect = {20, 20, 8, 8}, .id = 1}));
  // Reads what is beneath it, so it gets a prepare call before its draw.
  stage.list.push(Instance::effect_slot({.rect = {0, 0, 2, 2}, .id = 2, .reads_backdrop = true}));
  stage.box(rect, red);
  stage.list.push_surface({});

  // The second frame must make the same calls, though the list is unchanged and holds a cached
  // layer.
  for (int frame = 0; frame < 2; ++frame) {
    recorder.calls.clear();
    EXPECT_TRUE(stage.render({.guest = &recorder}).shows(7, 7, shows_red));
    EXPECT_THAT(recorder.calls,
                ElementsAre("effect 70000", "prepare 2", "effect 2 over a backdrop"));
  }
}

// Varies sizes, blurs, cached layers and image content, and checks twice: the counters must not
// grow after warming up, and must return to their first values once the stage is gone.
TEST(Renderer, AThousandFramesLeakNothing) {
  // Lets earlier tests' work finish, so that it does not blur the starting count.
  shared_device().wait_idle();
  const gpu::DeviceCounters at_first = shared_device().counters();
  {
    Stage stage({48, 48});
    Pixels image;
    gpu::DeviceCounters warmed_up;
    for (int frame = 1; frame <= 1000; ++frame) {
      const auto step = static_cast<float>(frame % 50);
      const Rect rect{0, 0, 10 + step, 20};
      stage.list.clear();
      stage.images.end_frame();
      image.set(2, 2, std::vector<uint8_t>(16, frame % 256));
      stage.list.push(Instance::image({rect, {}, 0, stage.images.place(image, {})->texels()}));
      stage.layer(Instance::begin_layer(rect, unbounded, {.blur = step / 8}),
                  [&] { stage.box(rect, red); });
      // The version changes every ten frames, so the cached layer is sometimes reused and
      // sometimes drawn anew.
      stage.layer(Instance::begin_layer(rect, unbounded, {}).cached(rect, {1, frame / 10U}),
                  [&] { stage.box(rect, blue); });
      if (frame % 10 == 0) stage.list.push(Instance::backdrop_blur({.rect = rect, .radius = 3}));
      stage.prepare();
      stage.submit();
      stage.device.wait_idle();
      // Frames 200 and 1000 are both multiples of 50, so they draw the same sizes and both have a
      // backdrop blur; their counters can be compared exactly.
      if (frame == 200) warmed_up = stage.device.counters();
    }
    EXPECT_EQ(stage.device.counters(), warmed_up);
  }
  EXPECT_EQ(shared_device().counters(), at_first);
}

/// A critically damped spring that leaves `from` at `start` at rest, as the motion engine would
/// freeze one, and where it is at a time.
struct Slide {
  // The offset from the goal at the start, not a position: -40 with a goal of 40 begins at 0.
  float from;
  float rate;
  double start;
  float duration;

  // The first two coefficients give the offset, (from + from * rate * t) * exp(-rate * t). The
  // last two give its derivative, whose constant part is 0 because the spring starts at rest.
  SpringTrack track(float goal) const {
    return {.coefficients = {from, from * rate, 0, -from * rate * rate},
            .decay_rate = rate,
            .goal = goal,
            .kind = std::to_underlying(SpringKind::Critical),
            .start = SpringTime::at(start),
            .duration = duration};
  }
  // Returns the offset from the goal. Before the start it stays at from, and from the duration on
  // it is exactly 0.
  float at(double time) const {
    const double t = std::max(time - start, 0.0);
    return t >= duration ? 0 : static_cast<float>(from * std::exp(-rate * t) * (1 + rate * t));
  }
};

// Once the records are uploaded, moving the clock alone must move and fade them.
TEST(SpringTracks, MoveAndFadeRecordsWithoutUploads) {
  const Slide slide{.from = -40, .rate = 12.5f, .start = 10, .duration = 1.5f};
  const std::vector<SpringNode> nodes{{.opacity = SpringTrack::resting_at(1.5f)},
                                      {.x = slide.track(40),
                                       .y = SpringTrack::resting_at(4),
                                       .opacity = SpringTrack::resting_at(0.5f)}};
  Stage stage({64, 24});
  // The second list gives each record's node: the blue box follows node 0, while the layer's three
  // records and the triangle follow node 1.
  stage.renderer =
      Renderer(stage.device, gpu::Format::Rgba8Unorm, nodes, std::vector<uint32_t>{0, 1, 1, 1, 1});
  // Start 10 plus duration 1.5.
  EXPECT_NEAR(stage.renderer.springs_settle_at(), 11.5, 1e-5);

  stage.box({0, 0, 64, 4}, blue * 0.6f);
  stage.layer(Instance::begin_layer({0, 0, 64, 24}, {0, 0, 64, 24}, {}),
              [&] { stage.box({0, 0, 10, 4}, red); });
  stage.list.push(Instance::triangle({{0, 8}, {16, 8}, {0, 20}, red}));
  stage.prepare();

  // Before the start, under way and long settled. At 10.1 the offset is about -25.79, so the left
  // side is at 14.21; pixel 14 is covered by 0.79, which at half opacity gives level 100.
  for (const double time : {9., 10.1, 20.}) {
    stage.renderer.set_spring_clock(time);
    const Picture picture = stage.render();
    const float left = 40 + slide.at(time);
    const int edge = static_cast<int>(left);
    const int coverage =
        static_cast<int>(std::lround((static_cast<float>(edge) + 1 - left) * 127.5f));
    EXPECT_TRUE(picture.shows(edge, 5, {coverage, 0, 0, coverage})) << time;
    EXPECT_TRUE(picture.shows(edge + 3, 14, {128, 0, 0, 128})) << time;
    // 0.6 of 255 is 153, so node 0's opacity of 1.5 acts as 1 and does not brighten the box.
    EXPECT_TRUE(picture.shows(1, 1, {0, 0, 153, 153}));
    EXPECT_EQ(stage.renderer.stats().uploaded_bytes, 0U);
  }
}

TEST(AlphaSurface, DividesColourByAlpha) {
  Stage stage({4, 2});
  AlphaSurface straight(stage.device, gpu::Format::Rgba8Unorm, {0, 0});
  straight.resize(stage.target.size());
  stage.box({0, 0, 2, 2}, {0.25f, 0, 0.5f, 0.5f});
  stage.prepare();
  gpu::CommandEncoder encoder = stage.device.create_command_encoder();
  stage.renderer.draw(encoder, straight.target(), gpu::ClearColor{});
  straight.draw(encoder, stage.target.texture());
  stage.renderer.submit(std::move(encoder));

  const Picture picture{stage.target.size(), stage.target.read().value()};
  EXPECT_TRUE(picture.shows(1, 1, {128, 0, 255, 128}));
  EXPECT_TRUE(picture.shows(3, 1, nothing, 0));
}

TEST(Capture, WritesAPngThatDecodesToTheSamePixels) {
  const test::TempDir folder;
  // The last pixel has colour but no alpha, and the colour must survive the file.
  const std::vector<uint8_t> rgba{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
  const std::string path = folder / "new/folders/frame.png";
  ASSERT_TRUE(write_png(path, 3, 1, rgba));

  const std::string png = base::read_file(path).value();
  spng_ctx* context = spng_ctx_new(0);
  spng_set_png_buffer(context, png.data(), png.size());
  std::vector<uint8_t> decoded(rgba.size());
  // Starts at a value other than the expected 0, so the later check proves that it was read from
  // the file.
  uint8_t intent = 9;
  EXPECT_EQ(spng_get_srgb(context, &intent), 0);
  EXPECT_EQ(spng_decode_image(context, decoded.data(), decoded.size(), SPNG_FMT_RGBA8, 0), 0);
  spng_ctx_free(context);
  EXPECT_EQ(decoded, rgba);
  EXPECT_EQ(intent, 0);

  // Twelve bytes are three pixels: too many for 2x1 and too few for 2x2, so both are refused. The
  // third path would need a folder where a file stands.
  EXPECT_FALSE(write_png(path, 2, 1, rgba));
  EXPECT_FALSE(write_png(path, 2, 2, rgba));
  EXPECT_FALSE(write_png(path + "/below-a-file.png", 3, 1, rgba));
  // None of the failed writes has touched the file already there.
  EXPECT_EQ(base::read_file(path).value(), png);
  EXPECT_THAT(
      Offscreen::with_format(shared_device(), {1, 1'000'000}, gpu::Format::Rgba8Unorm).error(),
      HasSubstr("1x1000000"));
}

TEST(GpuChoice, TranslucentModesInOrderOfPreference) {
  using enum gpu::AlphaMode;
  // The function's own order decides, not the list's: Premultiplied wins from last place.
  EXPECT_EQ(translucent_mode({.alpha_modes = {Inherit, PostMultiplied, Premultiplied}}),
            Premultiplied);
  EXPECT_EQ(translucent_mode({.alpha_modes = {Opaque, Inherit}}), Inherit);
  EXPECT_EQ(translucent_mode({.alpha_modes = {Opaque}}), std::nullopt);
}

TEST(GpuChoice, WithoutADriverTheErrorNamesThePackage) {
  // Points the Vulkan loader at a driver manifest that does not exist, so it finds no driver.
  setenv("VK_ICD_FILENAMES", "/nonexistent.json", 1);
  const auto gpu = Gpu::headless();
  Prewarm prewarm;
  prewarm.start();
  EXPECT_FALSE(prewarm.take());
  // Comes before the ASSERT below, which returns early on failure and would leave the variable set
  // for later tests.
  unsetenv("VK_ICD_FILENAMES");

  ASSERT_FALSE(gpu);
  EXPECT_THAT(gpu.error(), testing::StartsWith("no GPU adapter: "));
  EXPECT_THAT(gpu.error(), HasSubstr("mesa-vulkan-drivers"));
}

// A second start before the take does no harm, and a start after it brings no second result.
// Discarding also leaves nothing to take.
TEST(Prewarm, GivesItsResultOnce) {
  Prewarm taken;
  taken.start();
  taken.start();
  std::optional<Prewarmed> result = taken.take();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->renderer.format(), gpu::Format::Bgra8UnormSrgb);
  EXPECT_EQ(result->record, std::nullopt);
  taken.start();
  EXPECT_FALSE(taken.take());

  Prewarm discarded;
  discarded.start();
  discarded.discard();
  EXPECT_FALSE(discarded.take());
}

TEST(PrewarmDeathTest, TheProcessMayExitAtAnyMoment) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Exits right away, after 40 ms and after 120 ms, to meet the prewarming at different stages.
  // The exit code 7 shows that the process ended normally and did not crash on its way out.
  for (const int milliseconds : {0, 40, 120}) {
    EXPECT_EXIT((prewarm_gpu(), usleep(1000 * milliseconds), std::exit(7)),
                testing::ExitedWithCode(7), "");
  }
}

}  // namespace
}  // namespace weft::render
