/*
 * Pushes frames into surfaces, draws them through a Stage and checks the pixels, the route by
 * which each frame reached the GPU and the reports that come back. Planes makes one picture that
 * can be pushed as NV12 bytes or as three planes in host memory, so that the routes can be
 * compared with each other. A surface gets its frame first, then a place in the display list, and
 * is then rendered. The tests of uniforms and of buffer validation do without rendering.
 * Completion is reported from another thread, so tests wait for the reports or for the device to
 * go idle before they look.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <gmock/gmock.h>

#include "weft/display/native_surface.h"
#include "weft/render/stage/stage.h"
#include "weft/render/surface_renderer.h"

namespace weft::render {
namespace {

using display::SurfaceDraw;

// A flat picture in one luma level; the default chroma of 128 is neutral, which leaves a grey. A
// failed push is recorded as a test failure, but the surface is returned all the same.
std::shared_ptr<NativeSurface> nv12_surface(uint32_t width, uint32_t height, uint8_t y,
                                            uint8_t cb = 128, uint8_t cr = 128) {
  auto surface = std::make_shared<NativeSurface>();
  std::vector<uint8_t> chroma;
  // One Cb, Cr pair serves four pixels: 4 by 2 pixels take two pairs, four bytes. Both dimensions
  // have to be even for this to come out right.
  for (uint32_t pair = 0; pair < width * height / 4; ++pair) chroma.insert(chroma.end(), {cb, cr});
  EXPECT_EQ(surface->push_bytes({.plane0 = std::vector<uint8_t>(size_t{width} * height, y),
                                 .plane1 = std::move(chroma),
                                 .width = width,
                                 .height = height,
                                 .nv12 = true},
                                1),
            std::nullopt);
  return surface;
}

// The colour is given in blue, green, red, alpha order, so {255, 0, 0, 255} is blue.
std::shared_ptr<NativeSurface> bgra_surface(uint32_t width, uint32_t height,
                                            std::array<uint8_t, 4> bgra) {
  auto surface = std::make_shared<NativeSurface>();
  std::vector<uint8_t> bytes;
  for (uint32_t pixel = 0; pixel < width * height; ++pixel)
    bytes.insert(bytes.end(), bgra.begin(), bgra.end());
  EXPECT_EQ(surface->push_bytes({.plane0 = std::move(bytes), .width = width, .height = height}, 1),
            std::nullopt);
  return surface;
}

/// A picture of 4:2:0 planes, as a decoder lays them out: rows padded, planes 64 bytes apart.
struct Planes {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> luma;
  /// Cb, Cr pairs, as NV12 has them.
  std::vector<uint8_t> chroma;

  /// Luma that rises across the picture, and chroma that changes with each 2 × 2 block.
  static Planes gradient(uint32_t width, uint32_t height) {
    Planes planes{width, height};
    for (uint32_t y = 0; y < height; ++y) {
      // For 16 by 8 pixels the luma runs from 40 to 40 + 150 + 28 = 218, so it fits a byte and
      // stays within video range.
      for (uint32_t x = 0; x < width; ++x) planes.luma.push_back(40 + (x * 160) / width + y * 4);
    }
    for (uint32_t block = 0; block < width * height / 4; ++block) {
      // The remainder is taken before the sum, so Cb stays within 60 to 199 and Cr within 61 to
      // 190. Block 4 gets 60 + 148 % 140 = 68 and 190 - 92 = 98.
      planes.chroma.push_back(static_cast<uint8_t>(60 + block * 37 % 140));
      planes.chroma.push_back(static_cast<uint8_t>(190 - block * 23 % 130));
    }
    return planes;
  }

  ByteFrame nv12() const {
    return {.plane0 = luma, .plane1 = chroma, .width = width, .height = height, .nv12 = true};
  }

  /// In memory aligned to `alignment`, from `skip` bytes in; with `rows`, laid out as they say.
  PixelBuffer buffer(uint64_t alignment, size_t skip,
                     const std::optional<PlanarLayout>& rows = std::nullopt) const {
    // Without `rows`, a 16 by 8 picture gets luma rows 32 apart and chroma rows 16 apart. Luma
    // then spans 256 bytes and each chroma plane 64, which puts Cb at 256 and Cr at 320.
    const uint32_t stride = rows ? rows->row_pitch[0] : width + 16;
    const uint32_t half_stride = rows ? rows->row_pitch[1] : stride / 2;
    const size_t apart = rows ? std::max<size_t>(rows->alignment, 64) : 64;
    // The device may ask for more bytes than the rows add up to, so the larger of the two is
    // reserved.
    const size_t luma_span = std::max(size_t{stride} * height, rows ? rows->size[0] : 0);
    const size_t chroma_span = std::max(size_t{half_stride} * height / 2, rows ? rows->size[1] : 0);
    // Both offsets include `skip`, and it is subtracted again in the result. Skipping thus moves
    // the base address alone and leaves the distances between the planes as they were.
    const size_t cb = skip + gpu::round_up<size_t>(luma_span, apart);
    const size_t cr = cb + gpu::round_up<size_t>(chroma_span, apart);
    // aligned_alloc wants a size that is a multiple of the alignment, so 384 bytes of planes
    // become a whole page.
    const size_t size = gpu::round_up<size_t>(cr + chroma_span, alignment);
    std::shared_ptr<uint8_t> memory(static_cast<uint8_t*>(std::aligned_alloc(alignment, size)),
                                    std::free);
    // Padding gets a value of its own, so that a row read at the wrong pitch shows up in the
    // picture instead of passing as black.
    std::fill_n(memory.get(), size, 0xEE);
    for (uint32_t y = 0; y < height; ++y) {
      std::copy_n(&luma[size_t{y} * width], width, memory.get() + skip + size_t{y} * stride);
    }
    for (uint32_t y = 0; y < height / 2; ++y) {
      for (uint32_t x = 0; x < width / 2; ++x) {
        // Counts the interleaved pairs row by row, then splits each one: Cb goes to the second
        // plane and Cr to the third.
        const size_t pair = (size_t{y} * width / 2 + x) * 2;
        memory.get()[cb + size_t{y} * half_stride + x] = chroma[pair];
        memory.get()[cr + size_t{y} * half_stride + x] = chroma[pair + 1];
      }
    }
    const auto* start = reinterpret_cast<const std::byte*>(memory.get());
    // The owner keeps the whole allocation alive, while the memory described starts after the
    // skipped bytes and the plane offsets count from there.
    return {.owner = memory,
            .memory = {start + skip, size - skip},
            .planes = {{{0, stride}, {cb - skip, half_stride}, {cr - skip, half_stride}}},
            .width = width,
            .height = height};
  }

  /// How the device would have this picture's planes laid out to sample them where they lie.
  PlanarLayout device_rows(const gpu::Device& device) const {
    // Asks for each plane by itself, as a single-channel texture, and keeps the strictest
    // alignment of the three. If the device has no such layout, the failure is recorded and what
    // was gathered so far is returned.
    PlanarLayout rows;
    const std::array<gpu::Extent, 3> sizes{
        {{width, height}, {width / 2, height / 2}, {width / 2, height / 2}}};
    for (size_t plane = 0; plane < 3; ++plane) {
      const auto layout = device.host_texture_layout(gpu::Format::R8Unorm, sizes[plane]);
      EXPECT_TRUE(layout) << "the software device samples linear textures over host memory";
      if (!layout) return rows;
      rows.row_pitch[plane] = static_cast<uint32_t>(layout->row_pitch);
      rows.size[plane] = layout->size;
      rows.alignment = std::max(rows.alignment, static_cast<uint32_t>(layout->alignment));
    }
    return rows;
  }

  static constexpr uint64_t page = 4096;
};

TEST(SurfaceUniforms, PlaceTheFrame) {
  struct Case {
    const char* name;
    uint32_t width, height;
    Orient orient;
    SurfaceDraw draw;
    Rect image;
    bool exact;
  };
  // In the contained case the scale is 100 / 160 = 0.625, so the height is 56.25 and (100 - 56.25)
  // / 2 = 21.875 is left above. Covering 90 by 90 needs a scale of 1, and the 70 pixels too many
  // are split into -35 on the left. A quarter turn swaps width and height before the fit.
  const std::vector<Case> cases{
      {"one to one", 1920, 1080, {}, {.rect = {0, 0, 1920, 1080}}, {0, 0, 1920, 1080}, true},
      {"one to one, off the pixel grid, lands on it",
       1920,
       1080,
       {},
       {.rect = {10.5f, 0, 1920, 1080}},
       {11, 0, 1920, 1080},
       true},
      {"shrunk", 3840, 2160, {}, {.rect = {0, 0, 960, 540}}, {0, 0, 960, 540}, false},
      {"a quarter turn fits exactly",
       1080,
       1920,
       {0, 1, -1, 0},
       {.rect = {0, 0, 1920, 1080}},
       {0, 0, 1920, 1080},
       true},
      {"contained in a square",
       160,
       90,
       {},
       {.rect = {0, 0, 100, 100}},
       {0, 21.875f, 100, 56.25f},
       false},
      {"covering a square",
       160,
       90,
       {},
       {.rect = {0, 0, 90, 90}, .cover = true},
       {-35, 0, 160, 90},
       true},
      {"aligned to the start",
       160,
       90,
       {},
       {.rect = {0, 0, 100, 100}, .align = {.factor = {0, 0}}},
       {0, 0, 100, 56.25f},
       false},
      {"natural, at the end",
       40,
       20,
       {},
       {.rect = {0, 0, 100, 100}, .align = {.natural = true, .factor = {1, 1}}},
       {60, 80, 40, 20},
       true},
  };
  for (const Case& c : cases) {
    SurfaceFrame frame{.width = c.width, .height = c.height, .orient = c.orient};
    const SurfaceUniforms uniforms = surface_uniforms(c.draw, frame, false, false);
    EXPECT_EQ(uniforms.image, c.image) << c.name;
    // The first sampling value is 1 when each texel lands on one pixel, and 0 as soon as the
    // picture is scaled.
    EXPECT_EQ(uniforms.sampling[0], c.exact ? 1 : 0) << c.name;
  }
}

TEST(SurfaceUniforms, CarryTheColourSpace) {
  SurfaceFrame frame{.width = 2,
                     .height = 2,
                     .matrix_709 = true,
                     .transfer_709 = true,
                     .format = PixelFormat::Nv12Video};
  const SurfaceDraw draw{.rect = {0, 0, 2, 2}, .opacity = 0.5f};
  EXPECT_THAT(surface_uniforms(draw, frame, true, false).color,
              testing::ElementsAre(1, 1, 1, 0.5f));
  // Between these two calls just the last argument differs, and only the third value follows it,
  // from 1 to 2. Opacity stays in the fourth.
  EXPECT_THAT(surface_uniforms(draw, frame, true, true).color, testing::ElementsAre(1, 1, 2, 0.5f));
  EXPECT_THAT(surface_uniforms(draw, frame, true, true).sampling, testing::ElementsAre(1, 2, 2, 1));
}

TEST(SurfaceRenderer, VideoRangeLevelsReachBlackAndWhite) {
  for (const gpu::Format format : {gpu::Format::Rgba8Unorm, gpu::Format::Rgba8UnormSrgb}) {
    Stage stage({8, 4}, format);
    // In video range 16 is black and 235 is white, and both must arrive as exact ends of the
    // scale. The surfaces take opposite corners, so that the empty quarter also shows that neither
    // spills over.
    stage.list.push_surface({.surface = nv12_surface(4, 2, 16), .rect = {0, 0, 4, 2}});
    stage.list.push_surface({.surface = nv12_surface(4, 2, 235), .rect = {4, 2, 4, 2}});
    const Picture picture = stage.render();
    for (int x = 0; x < 4; ++x) {
      EXPECT_TRUE(picture.shows(x, 1, {0, 0, 0, 255})) << gpu::name_of(format);
      EXPECT_TRUE(picture.shows(x + 4, 3, {255, 255, 255, 255})) << gpu::name_of(format);
      EXPECT_TRUE(picture.shows(x + 4, 0, nothing)) << gpu::name_of(format);
    }
  }
}

TEST(SurfaceRenderer, DrawsInPaintOrderAndFades) {
  Stage stage({8, 8});
  stage.box({0, 0, 8, 8}, red);
  // Listed between two boxes: the half transparent blue has to mix with the red before it and must
  // not cover the green after it.
  stage.list.push_surface(
      {.surface = bgra_surface(2, 2, {255, 0, 0, 255}), .rect = {0, 0, 8, 8}, .opacity = 0.5f});
  stage.box({6, 6, 2, 2}, green);
  const Picture picture = stage.render();
  EXPECT_TRUE(picture.shows(2, 2, {128, 0, 128, 255}, 2));
  EXPECT_TRUE(picture.shows(7, 7, {0, 255, 0, 255}));
}

TEST(SurfaceRenderer, ContinuousCornersMatchABox) {
  constexpr Rect rect{2, 2, 28, 28};
  constexpr Corners radii = Corners::all(-8);
  Stage boxed({32, 32});
  boxed.list.push(display::Instance::box({.rect = rect, .radii = radii, .fill = white}));
  const Picture box = boxed.render();
  Stage surfaced({32, 32});
  surfaced.list.push_surface(
      {.surface = bgra_surface(4, 4, {255, 255, 255, 255}), .rect = rect, .radii = radii});
  const Picture surface = surfaced.render();
  // Makes sure that the box really has cut corners. Otherwise two plain squares would pass the
  // comparison below.
  EXPECT_TRUE(box.shows(3, 3, nothing, 30)) << "the corner is cut";
  for (int y = 0; y < 32; ++y) {
    // Compared with the box pixel by pixel, soft edges included, so that both kinds of drawing
    // keep the same corner shape.
    for (int x = 0; x < 32; ++x) EXPECT_TRUE(surface.shows(x, y, box.at(x, y), 2));
  }
}

TEST(SurfaceRenderer, DrawsInsideALayer) {
  Stage stage({8, 8});
  stage.layer(display::Instance::begin_layer({0, 0, 8, 8}, display::unbounded, {.opacity = 0.5f}),
              [&] {
                stage.box({0, 0, 1, 1}, red);
                stage.list.push_surface(
                    {.surface = bgra_surface(2, 2, {255, 255, 255, 255}), .rect = {4, 4, 4, 4}});
              });
  const Picture picture = stage.render();
  // The frame is cleared to transparent, so white at half opacity reads back premultiplied, as 128
  // in all four channels.
  EXPECT_TRUE(picture.shows(6, 6, {128, 128, 128, 128}, 2));
  EXPECT_TRUE(picture.shows(2, 2, nothing));
}

/// Counts a surface's completion reports as they arrive on the GPU's completion thread, so a test
/// can wait for them rather than poll.
class CompletedReports {
 public:
  // The hook holds a pointer to this object. That is why copying is ruled out and the destructor
  // takes the hook off; the surface has to outlive this object.
  explicit CompletedReports(NativeSurface& surface) : surface_(surface) {
    surface_.set_timing_hook([this](const FrameTiming& timing) {
      // The hook also hears of submissions, which are not counted.
      if (!timing.completed) return;
      const std::lock_guard lock(mutex_);
      ++count_;
      arrived_.notify_all();
    });
  }
  CompletedReports(const CompletedReports&) = delete;
  CompletedReports& operator=(const CompletedReports&) = delete;
  ~CompletedReports() { surface_.set_timing_hook(nullptr); }

  /// Waits until `count` frames have been reported complete. The ceiling only keeps a lost report
  /// from hanging the run; a completion takes milliseconds.
  void await(int count) {
    // The count runs from construction and is checked before sleeping, so reports that came early
    // are not missed. It adds up: after one frame and twenty more, the number to wait for is 21. A
    // timeout ends just this function, and the test goes on to its own checks.
    std::unique_lock lock(mutex_);
    ASSERT_TRUE(arrived_.wait_for(lock, std::chrono::minutes(2), [&] { return count_ >= count; }))
        << count_ << " of " << count << " frames were reported complete";
  }

 private:
  NativeSurface& surface_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  int count_ = 0;
};

TEST(SurfaceRenderer, ReportsSubmissionAndCompletion) {
  Stage stage({4, 4});
  const auto surface = nv12_surface(2, 2, 100);
  std::vector<SurfaceDraw> draws{{.surface = surface, .rect = {0, 0, 4, 4}}};
  stage.list.push_surface(draws[0]);
  // Attached before the first render, so that no completion can arrive unheard.
  CompletedReports completions(*surface);
  stage.render();
  // Submission is reported by the time render() returns, so this needs no waiting, unlike
  // completion.
  EXPECT_EQ(surface->submitted_reports(), 1);
  completions.await(1);
  EXPECT_EQ(surface->completed_reports(), 1);
  const auto report = surface->last_report();
  ASSERT_TRUE(report);
  EXPECT_EQ(report->serial, 1);
  EXPECT_TRUE(report->completed);
  ASSERT_TRUE(report->gpu_start && report->gpu_end) << "the frame's pass was timed for it";
  EXPECT_GT(*report->gpu_end, *report->gpu_start);
  EXPECT_EQ(surface->import_error(), std::nullopt);

  // Each frame takes a pair of timestamps and gives it back once reported.
  for (int frame = 0; frame < 20; ++frame) stage.render();
  completions.await(21);
  EXPECT_EQ(surface->completed_reports(), 21);
  EXPECT_TRUE(surface->last_report()->gpu_start);

  stage.list.clear();
  // The surface is still alive but no longer listed, so the count has to stay at 21.
  stage.render();
  EXPECT_EQ(surface->submitted_reports(), 21) << "a surface that is not drawn is not reported";
}

/// Sets a variable while it lives.
class Setting {
 public:
  Setting(const char* name, const char* value) : name_(name) {
    // A null value sets nothing, which lets a case ask for the default route.
    if (value != nullptr) setenv(name, value, 1);
  }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
  ~Setting() { unsetenv(name_); }

 private:
  // Just the pointer is kept, so the name has to outlive the object, as a literal does.
  const char* name_;
};

/// The picture as NV12 bytes, and as three planes that the GPU samples where they lie, copies from
/// there or, where it can do neither, that are copied first: all look the same, whether scaled or
/// not, and each route is taken exactly where it should be.
TEST(SurfaceRenderer, TakesPlanarBuffersAsNv12LooksWhereverTheyLie) {
  const Planes planes = Planes::gradient(16, 8);
  const auto draw = [](Stage& stage, std::shared_ptr<NativeSurface> surface) {
    // The same frame is drawn twice, at its own size on top and doubled below, which fills the 32
    // by 24 target. The first push copies the pointer and the second may then take it.
    stage.list.push_surface({.surface = surface, .rect = {0, 0, 16, 8}});
    stage.list.push_surface({.surface = std::move(surface), .rect = {0, 8, 32, 16}});
  };
  PlanarLayout device_rows;
  Picture expected;
  {
    // The block ends the reference stage, and with it the layouts that its renderer offers, before
    // the check that follows. The expected picture and the device's rows are kept.
    Stage reference({32, 24});
    ASSERT_TRUE(reference.device.host_import_alignment());
    device_rows = planes.device_rows(reference.device);
    const auto nv12 = std::make_shared<NativeSurface>();
    ASSERT_EQ(nv12->push_bytes(planes.nv12(), 1), std::nullopt);
    draw(reference, nv12);
    expected = reference.render();
  }
  EXPECT_EQ(planar_layout(16, 8), std::nullopt) << "what offered layouts is gone";

  struct Case {
    const char* name;
    size_t skip;
    std::optional<PlanarLayout> rows;
    /// WEFT_VIDEO_PLANES.
    const char* route;
    SurfaceFrameCounts counts;
  };
  // To be sampled in place, memory must start on a page boundary and have the rows that the device
  // wants. With other rows the GPU can still copy from it. Starting 64 bytes in rules out both, so
  // the bytes are staged. The last two cases could be aliased and are sent down the slower routes
  // by the variable.
  const Case cases[] = {
      {"aliased", 0, device_rows, nullptr, {.aliased = 1}},
      {"rows apart otherwise", 0, std::nullopt, nullptr, {.imported = 1}},
      {"off a page boundary", 64, device_rows, nullptr, {.uploaded = 1}},
      {"copied when asked", 0, device_rows, "copied", {.imported = 1}},
      {"staged when asked", 0, device_rows, "staged", {.uploaded = 1}},
  };
  for (const Case& c : cases) {
    // Declared before the stage, so the variable is set while the renderer is constructed and
    // until it has been destroyed.
    const Setting route("WEFT_VIDEO_PLANES", c.route);
    Stage stage({32, 24});
    const auto surface = std::make_shared<NativeSurface>();
    ASSERT_EQ(surface->push_buffer(planes.buffer(Planes::page, c.skip, c.rows), 1), std::nullopt);
    draw(stage, surface);
    const Picture picture = stage.render();
    const RenderStats stats = stage.renderer.stats();
    // The surface is listed twice, yet the frame counts once: it is brought to the GPU a single
    // time and shared by both draws.
    EXPECT_EQ((SurfaceFrameCounts{stats.video_frames_aliased, stats.video_frames_imported,
                                  stats.video_frames_uploaded}),
              c.counts)
        << c.name;
    EXPECT_EQ(surface->import_error(), std::nullopt) << c.name;
    // Differences are counted first, so a wrong picture gives one failure rather than up to 768.
    int differ = 0;
    for (int y = 0; y < 24; ++y) {
      for (int x = 0; x < 32; ++x) differ += picture.shows(x, y, expected.at(x, y), 1) ? 0 : 1;
    }
    EXPECT_EQ(differ, 0) << c.name;
    EXPECT_NE(picture.at(1, 1), picture.at(14, 6)) << "the picture is no flat colour";
    // What the renderer offers the decoders while it lives, unless it was told not to alias.
    EXPECT_EQ(planar_layout(16, 8), c.route == nullptr ? std::optional(device_rows) : std::nullopt)
        << c.name;
  }
  EXPECT_EQ(planar_layout(16, 8), std::nullopt) << "and no longer once it is gone";
}

TEST(SurfaceRenderer, FullRangeLevelsReachBlackAndWhite) {
  Stage stage({4, 2});
  // Each pair is a luma level and the x at which its surface goes: 0 on the left and 255 on the
  // right.
  for (const auto& [y, x] : {std::pair<uint8_t, float>{0, 0}, {255, 2}}) {
    Planes planes{2, 2, std::vector<uint8_t>(4, y), {128, 128}};
    PixelBuffer buffer = planes.buffer(Planes::page, 0);
    // Has to be set before the push, which hands the buffer over to the surface. In full range, 0
    // and 255 themselves are black and white.
    buffer.full_range = true;
    const auto surface = std::make_shared<NativeSurface>();
    ASSERT_EQ(surface->push_buffer(std::move(buffer), 1), std::nullopt);
    stage.list.push_surface({.surface = surface, .rect = {x, 0, 2, 2}});
  }
  const Picture picture = stage.render();
  EXPECT_TRUE(picture.shows(1, 1, {0, 0, 0, 255}));
  EXPECT_TRUE(picture.shows(2, 0, {255, 255, 255, 255}));
}

TEST(SurfaceRenderer, HoldsADecodersMemoryUntilTheGpuIsDoneWithIt) {
  const Planes planes = Planes::gradient(4, 4);
  const PlanarLayout device_rows = planes.device_rows(shared_device());
  struct Case {
    const char* name;
    std::optional<PlanarLayout> rows;
    SurfaceFrameCounts counts;
  };
  for (const Case& c : {Case{"sampled where it lies", device_rows, {.aliased = 1}},
                        Case{"copied from where it lies", std::nullopt, {.imported = 1}}}) {
    Stage stage({4, 4});
    const auto surface = std::make_shared<NativeSurface>();
    PixelBuffer buffer = planes.buffer(Planes::page, 0, c.rows);
    // A weak pointer watches the memory without keeping it alive. Once the buffer has been moved
    // into the surface, this test holds no owner of its own.
    const std::weak_ptr<const void> memory = buffer.owner;
    ASSERT_EQ(surface->push_buffer(std::move(buffer), 1), std::nullopt);
    stage.list.push_surface({.surface = surface, .rect = {0, 0, 4, 4}});
    // Prepared and submitted in two steps, as the route is counted while the frame is prepared.
    const RenderStats stats = stage.prepare();
    EXPECT_EQ((SurfaceFrameCounts{stats.video_frames_aliased, stats.video_frames_imported,
                                  stats.video_frames_uploaded}),
              c.counts)
        << c.name;
    stage.submit();
    ASSERT_TRUE(stage.device.wait_idle());
    // The GPU is idle by now, but the surface could still be drawn again and so keeps its latest
    // frame.
    EXPECT_FALSE(memory.expired()) << c.name << ": the surface's latest frame";

    ASSERT_EQ(surface->push_bytes(planes.nv12(), 2), std::nullopt);
    // Pushing a new frame is not enough: the renderer has to draw without the old one, and the GPU
    // has to finish, before the memory may go.
    stage.render();
    ASSERT_TRUE(stage.device.wait_idle());
    EXPECT_TRUE(memory.expired()) << c.name << ": replaced, drawn no more, and its work has run";
  }
}

TEST(NativeSurface, ChecksAPixelBuffer) {
  const PixelBuffer good = Planes::gradient(4, 2).buffer(Planes::page, 0);
  struct Case {
    const char* name;
    std::function<void(PixelBuffer&)> change;
    const char* error;
  };
  const std::vector<Case> cases{
      {"zero wide", [](PixelBuffer& b) { b.width = 0; }, "invalid video dimensions"},
      {"too high", [](PixelBuffer& b) { b.height = 16386; }, "invalid video dimensions"},
      {"odd", [](PixelBuffer& b) { b.width = 3; },
       "4:2:0 requires three planes and even dimensions"},
      {"a plane past the end", [](PixelBuffer& b) { b.planes[2].offset = b.memory.size() - 1; },
       "video plane length does not match dimensions"},
      {"rows that overlap", [](PixelBuffer& b) { b.planes[0].bytes_per_row = 3; },
       "video plane length does not match dimensions"},
      {"no owner", [](PixelBuffer& b) { b.owner = nullptr; },
       "video plane length does not match dimensions"},
  };
  for (const Case& c : cases) {
    // The copy shares the good buffer's memory; the changes touch just the copy's own fields, so
    // the cases do not affect each other.
    PixelBuffer buffer = good;
    c.change(buffer);
    NativeSurface surface;
    EXPECT_EQ(surface.push_buffer(std::move(buffer), 1), c.error) << c.name;
    // A refused buffer must leave no frame behind that could be drawn.
    EXPECT_FALSE(surface.latest_mirrored().frame) << c.name;
  }
  NativeSurface surface;
  // The unchanged buffer is accepted, which shows that the refusals above come from the changes
  // alone.
  EXPECT_EQ(surface.push(good, 7), std::nullopt);
  const auto frame = surface.latest_mirrored().frame;
  ASSERT_TRUE(frame && frame->buffer);
  EXPECT_EQ(frame->format, PixelFormat::Planar420Video);
  EXPECT_EQ(frame->serial, 7);
}

}  // namespace
}  // namespace weft::render
