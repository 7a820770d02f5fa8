/*
 * Checks how a picture becomes the backdrop of a virtual desktop: cropped about its centre, scaled
 * to the output size, laid on black, or refused with a message. The first test hands images built
 * in memory by filled to fit_backdrop and catmull_rom; the second writes files to a temporary
 * folder and goes through read_backdrop. Both read back single pixels with at.
 */
#include "weft/tooling/virtual_desktop/backdrop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "base/files.h"
#include "support/environment.h"
#include "weft/render/png.h"

namespace weft::tooling::virtual_desktop {
namespace {

using render::RgbaImage;

// Calls pixel row by row, left to right, which is the order of the packed RGBA bytes.
RgbaImage filled(std::uint32_t width, std::uint32_t height, auto pixel) {
  RgbaImage image{width, height, {}};
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::array<std::uint8_t, 4> rgba = pixel(x, y);
      image.rgba.insert(image.rgba.end(), rgba.begin(), rgba.end());
    }
  }
  return image;
}

std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y) {
  // Widened before the multiplication, so that it is done in size_t. Pixel (3, 3) of a 4-wide
  // image starts at (3 × 4 + 3) × 4 = 60. Coordinates are not checked against the image.
  const std::size_t offset = (std::size_t(y) * image.width + x) * 4;
  return {image.rgba[offset], image.rgba[offset + 1], image.rgba[offset + 2],
          image.rgba[offset + 3]};
}

TEST(Backdrop, FillsTheOutputFromTheCentredCropLaidOnBlack) {
  // Rows numbered in red: which rows survive shows how the crop went.
  const RgbaImage rows = filled(4, 7, [](auto, auto y) {
    return std::array<std::uint8_t, 4>{std::uint8_t(y * 10), 0, 0, 255};
  });
  // A 4 by 4 output keeps rows 1 to 4 of 7: the odd row left over goes at the bottom.
  const RgbaImage square = fit_backdrop(rows, 4, 4);
  EXPECT_EQ(at(square, 0, 0)[0], 10);
  EXPECT_EQ(at(square, 3, 3)[0], 40);

  // The exact size is used as it is, transparency laid on black.
  const RgbaImage alphas = filled(2, 1, [](auto x, auto) {
    return x == 0 ? std::array<std::uint8_t, 4>{255, 255, 255, 128}
                  : std::array<std::uint8_t, 4>{90, 200, 30, 0};
  });
  // White at alpha 128 gives 255 × 128 / 255 = 128; at alpha 0 the stored colour no longer
  // matters. Both come out opaque.
  const RgbaImage flat = fit_backdrop(alphas, 2, 1);
  EXPECT_EQ(at(flat, 0, 0), (std::array<std::uint8_t, 4>{128, 128, 128, 255}));
  EXPECT_EQ(at(flat, 1, 0), (std::array<std::uint8_t, 4>{0, 0, 0, 255}));

  // Twice the size, scaled down: a checkerboard averages to grey, a flat colour stays itself.
  const RgbaImage checks = filled(8, 8, [](auto x, auto y) {
    const std::uint8_t v = (x + y) % 2 ? 255 : 0;
    return std::array<std::uint8_t, 4>{v, v, v, 255};
  });
  const RgbaImage halved = fit_backdrop(checks, 4, 4);
  // Fatal on failure, because the loop below indexes these 64 bytes.
  ASSERT_EQ(halved.rgba.size(), 4u * 4 * 4);
  for (std::uint32_t y = 0; y < 4; ++y) {
    for (std::uint32_t x = 0; x < 4; ++x) EXPECT_NEAR(at(halved, x, y)[0], 128, 20) << x << y;
  }
  const RgbaImage plain =
      filled(3, 5, [](auto, auto) { return std::array<std::uint8_t, 4>{12, 34, 56, 255}; });
  // A flat colour survives only if the filter's weights add up to one at every pixel, edges
  // included. Neither 7/3 nor 11/5 is whole, so the weights differ from pixel to pixel.
  const RgbaImage grown = catmull_rom(plain, 7, 11);
  for (std::size_t i = 0; i < grown.rgba.size(); i += 4) {
    EXPECT_EQ(grown.rgba[i], 12);
    EXPECT_EQ(grown.rgba[i + 2], 56);
  }
}

TEST(Backdrop, RefusesAnOversizedFileFromItsHeader) {
  ::test::TempDir folder;
  const std::string wide = folder / "wide.png";
  // One pixel over the limit, and in the width alone.
  const RgbaImage strip =
      filled(16385, 1, [](auto, auto) { return std::array<std::uint8_t, 4>{0, 0, 0, 255}; });
  ASSERT_TRUE(render::write_png(wide, strip.width, strip.height, strip.rgba));
  EXPECT_EQ(read_backdrop(wide, 10, 10).error(),
            wide + ": 16385x1 pixels; a backdrop is at most 16384 pixels a side");

  const std::string small = folder / "small.png";
  const RgbaImage one =
      filled(2, 2, [](auto, auto) { return std::array<std::uint8_t, 4>{200, 100, 50, 255}; });
  ASSERT_TRUE(render::write_png(small, one.width, one.height, one.rgba));
  // Enlarged from 2 by 2; (5, 2) is the last pixel of the 6 by 3 result.
  const auto read = read_backdrop(small, 6, 3);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(at(*read, 5, 2), (std::array<std::uint8_t, 4>{200, 100, 50, 255}));

  base::write_file(folder / "bad.png", "not a picture");
  // A file that is no PNG and a file that does not exist both come back as errors that name the
  // path.
  EXPECT_THAT(read_backdrop(folder / "bad.png", 6, 3).error(),
              ::testing::StartsWith(folder / "bad.png: "));
  EXPECT_THAT(read_backdrop(folder / "none.png", 6, 3).error(), ::testing::HasSubstr("none.png"));
}

}  // namespace
}  // namespace weft::tooling::virtual_desktop
