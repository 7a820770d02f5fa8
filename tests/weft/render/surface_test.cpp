#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "stage.h"
#include "weft/display/native_surface.h"
#include "weft/render/surface_renderer.h"

namespace weft::render {
namespace {

using display::SurfaceDraw;

std::shared_ptr<NativeSurface> nv12_surface(uint32_t width, uint32_t height, uint8_t y,
                                            uint8_t cb = 128, uint8_t cr = 128) {
  auto surface = std::make_shared<NativeSurface>();
  std::vector<uint8_t> chroma;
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

TEST(SurfaceUniforms, PlaceTheFrame) {
  struct Case {
    const char* name;
    uint32_t width, height;
    Orient orient;
    SurfaceDraw draw;
    Rect image;
    bool exact;
  };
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
  EXPECT_THAT(surface_uniforms(draw, frame, true, true).color, testing::ElementsAre(1, 1, 2, 0.5f));
  EXPECT_THAT(surface_uniforms(draw, frame, true, true).sampling, testing::ElementsAre(1, 2, 2, 1));
}

TEST(SurfaceRenderer, VideoRangeLevelsReachBlackAndWhite) {
  for (const gpu::Format format : {gpu::Format::Rgba8Unorm, gpu::Format::Rgba8UnormSrgb}) {
    Stage stage({8, 4}, format);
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
  EXPECT_TRUE(box.shows(3, 3, nothing, 30)) << "the corner is cut";
  for (int y = 0; y < 32; ++y) {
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
  EXPECT_TRUE(picture.shows(6, 6, {128, 128, 128, 128}, 2));
  EXPECT_TRUE(picture.shows(2, 2, nothing));
}

TEST(SurfaceRenderer, ReportsSubmissionAndCompletion) {
  Stage stage({4, 4});
  const auto surface = nv12_surface(2, 2, 100);
  std::vector<SurfaceDraw> draws{{.surface = surface, .rect = {0, 0, 4, 4}}};
  stage.list.push_surface(draws[0]);
  stage.render();
  EXPECT_EQ(surface->submitted_reports(), 1);
  for (int wait = 0; wait < 2000 && surface->completed_reports() == 0; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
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
  for (int wait = 0; wait < 2000 && surface->completed_reports() < 21; ++wait) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(surface->completed_reports(), 21);
  EXPECT_TRUE(surface->last_report()->gpu_start);

  stage.list.clear();
  stage.render();
  EXPECT_EQ(surface->submitted_reports(), 21) << "a surface that is not drawn is not reported";
}

}  // namespace
}  // namespace weft::render
