/*
 * Draws a small window holding two red boxes, cuts pieces out of it as PNG drag images, and
 * decodes those again to compare sizes, positions and pixels. A fixture owns the device, renderer
 * and prepared display list, so a case has only to name a rectangle in points. Snapshots then go
 * through the step that picks the image to show, where an item's own image and its matte come into
 * play. The expected colours are straight alpha, while the boxes are drawn with premultiplied
 * fills.
 */
#include "weft/drag_out/image.h"

#include <array>
#include <string_view>

#include <gtest/gtest.h>

#include "weft/display/image_atlas.h"
#include "weft/gpu/validated_gpu.h"
#include "weft/render/png.h"
#include "weft/render/renderer.h"
#include "weft/text/atlas.h"

namespace weft::drag_out {
namespace {

using Rgba = std::array<int, 4>;

// A window of 20 by 15 points at two pixels a point. Its pixels 2 to 11 are opaque red, 12 to 17
// half-covered red, and the rest is the clear colour, transparent.
constexpr gpu::Extent window{40, 30};
// Rectangles given to a snapshot are in points and the boxes are in pixels, so this factor stands
// between the two: point 0.5 is pixel 1.
constexpr float scale = 2;

struct Window {
  explicit Window(gpu::Format format) : renderer(device, format) {
    // Blending in sRGB is asked for just where the format doesn't do the conversion itself, so
    // that one set of expected colours holds for all the formats tried.
    renderer.set_srgb_blend(!gpu::is_srgb(format));
    list.push(display::Instance::box({.rect = {2, 2, 10, 10}, .fill = {1, 0, 0, 1}}));
    // The fill is premultiplied: red 0.5 at alpha 0.5 is full red at half coverage, and reads back
    // as 255, 0, 0, 128.
    list.push(display::Instance::box({.rect = {12, 2, 6, 10}, .fill = {0.5, 0, 0, 0.5}}));
    renderer.prepare({glyphs, images, resident}, list, window);
  }

  std::optional<DragImage> snap(Rect rect) {
    return snapshot(device, renderer, window, gpu::ClearColor{}, rect, scale);
  }

  // The device has to stay above the renderer, because members are built in the order of their
  // declaration and the renderer is built from it.
  gpu::Device device = test::validated_device();
  render::Renderer renderer;
  text::Atlas glyphs;
  display::ImageAtlas images;
  display::ResidentLayers resident;
  display::DisplayList list;
};

render::RgbaImage decoded(const DragImage& image) {
  return render::decode_png({reinterpret_cast<const char*>(image.png.data()), image.png.size()})
      .value();
}

Rgba pixel(const render::RgbaImage& image, uint32_t x, uint32_t y) {
  // Widening y first keeps the product out of 32-bit arithmetic. Pixel (11, 10) of a picture 21
  // wide starts at byte 4 * (10 * 21 + 11) = 884.
  const uint8_t* at = &image.rgba.at(4 * (size_t{y} * image.width + x));
  return {at[0], at[1], at[2], at[3]};
}

testing::AssertionResult near(Rgba actual, Rgba expected) {
  for (size_t channel = 0; channel < 4; ++channel) {
    // One step of slack a channel allows for rounding: half coverage is 127.5, which may be stored
    // as 127 or 128.
    if (std::abs(actual[channel] - expected[channel]) > 1) {
      return testing::AssertionFailure()
             << testing::PrintToString(actual) << " is not " << testing::PrintToString(expected);
    }
  }
  return testing::AssertionSuccess();
}

TEST(Snapshot, CropsOutwardToWholePixelsAndLandsOverThem) {
  for (const gpu::Format format :
       {gpu::Format::Rgba8Unorm, gpu::Format::Bgra8Unorm, gpu::Format::Bgra8UnormSrgb}) {
    SCOPED_TRACE(static_cast<int>(format));
    Window shown(format);
    // Pixels 1 up to 22 each way: 21 of them, shown 10.5 points wide from (0.5, 0.5).
    const std::optional<DragImage> image = shown.snap({0.5F, 0.5F, 10.2F, 10.2F});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->placement, DragImage::Placement::AtPoint);
    EXPECT_EQ(image->point, (Vec2{0.5F, 0.5F}));
    EXPECT_EQ(image->size, (Size{10.5F, 10.5F}));
    const render::RgbaImage picture = decoded(*image);
    ASSERT_EQ(picture.width, 21U);
    ASSERT_EQ(picture.height, 21U);
    // Window pixel (1, 1) is bare, (2, 2) red; straight alpha comes back for the half-covered.
    EXPECT_TRUE(near(pixel(picture, 0, 0), {0, 0, 0, 0}));
    EXPECT_TRUE(near(pixel(picture, 1, 1), {255, 0, 0, 255}));
    // Picture pixel (10, 10) is window pixel (11, 11), the last opaque one; its right-hand
    // neighbour is the first half-covered one.
    EXPECT_TRUE(near(pixel(picture, 10, 10), {255, 0, 0, 255}));
    EXPECT_TRUE(near(pixel(picture, 11, 10), {255, 0, 0, 128}));
    EXPECT_TRUE(near(pixel(picture, 20, 20), {0, 0, 0, 0}));
  }
}

TEST(Snapshot, KeepsToTheWindow) {
  Window shown(gpu::Format::Rgba8Unorm);
  // The first four miss the window or have no area. The fifth spans pixels 30 to 50 by 20 to 40
  // and is cut at 40 and 30, leaving 10 by 10. The last starts left of and above the window and
  // ends at pixel 3.5 across, rounded out to 4.
  const struct {
    Rect rect;
    std::optional<gpu::Extent> pixels;
  } cases[] = {
      {{25, 5, 4, 4}, std::nullopt},           {{-8, -8, 4, 4}, std::nullopt},
      {{5, 20, 4, 4}, std::nullopt},           {{3, 3, 0, 4}, std::nullopt},
      {{15, 10, 10, 10}, gpu::Extent{10, 10}}, {{-1.25F, -1, 3, 3}, gpu::Extent{4, 4}},
  };
  for (const auto& [rect, pixels] : cases) {
    SCOPED_TRACE(testing::PrintToString(std::array{rect.x, rect.y, rect.width, rect.height}));
    const std::optional<DragImage> image = shown.snap(rect);
    ASSERT_EQ(image.has_value(), pixels.has_value());
    if (!image) continue;
    const render::RgbaImage picture = decoded(*image);
    EXPECT_EQ((gpu::Extent{picture.width, picture.height}), *pixels);
    EXPECT_EQ(image->size, (Size{pixels->width / scale, pixels->height / scale}));
  }
}

TEST(Snapshot, GivesUpOnFormatsWithoutFourBytes) {
  // This format takes eight bytes a pixel, and the answer is no image.
  render::Renderer renderer(test::validated_device(), gpu::Format::Rgba16Float);
  EXPECT_FALSE(snapshot(renderer.device(), renderer, window, {}, {0, 0, 5, 5}, scale));
}

TEST(ShownImage, AMatteMakesEveryPixelOpaque) {
  Window shown(gpu::Format::Rgba8Unorm);
  DragItem item{.text = "row", .matte = color::kWhite};
  const std::optional<DragImage> image = shown_image(item, shown.snap({0.5F, 0.5F, 10.2F, 10.2F}));
  ASSERT_TRUE(image);
  EXPECT_EQ(image->point, (Vec2{0.5F, 0.5F}));
  const render::RgbaImage picture = decoded(*image);
  // Starts at the first alpha byte and goes from one pixel's alpha to the next.
  for (size_t at = 3; at < picture.rgba.size(); at += 4) ASSERT_EQ(picture.rgba[at], 255);
  EXPECT_TRUE(near(pixel(picture, 0, 0), {255, 255, 255, 255}));
  EXPECT_TRUE(near(pixel(picture, 1, 1), {255, 0, 0, 255}));
  // Half red over white, mixed in linear light: green and blue are half of white's.
  EXPECT_TRUE(near(pixel(picture, 11, 10), {255, 188, 188, 255}));

  // Without a matte, transparent stays transparent; the item's own image goes before a snapshot.
  item.matte.reset();
  EXPECT_EQ(decoded(*shown_image(item, shown.snap({0, 0, 1, 1}))).rgba[3], 0);
  item.image = DragImage{.png = {1, 2, 3}};
  item.matte = color::kBlack;
  // These three bytes are no PNG, so getting them back unchanged shows that an item's own image is
  // passed on without being decoded or given the matte.
  EXPECT_EQ(shown_image(item, shown.snap({0, 0, 1, 1}))->png, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_FALSE(shown_image(DragItem{.text = "row"}, std::nullopt));
}

}  // namespace
}  // namespace weft::drag_out
