/*
 * Checks how colours are read from hex, printed, converted through Oklab and carried through four
 * animation lanes.
 */
#include "weft/core/color.h"

#include <array>

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace weft {
namespace {

TEST(Color, ReadsEveryHexForm) {
  EXPECT_EQ(color::hex("#FfF"), color::kWhite);
  EXPECT_EQ(color::hex("#000000"), color::kBlack);
  EXPECT_EQ(color::hex("#00000000"), color::kTransparent);
  EXPECT_EQ(color::hex("#a1b"), color::hex("#aa11bb"));
  // Colour channels are decoded from sRGB to linear: 0x11 is 17/255 = 0.0667, which becomes
  // 0.0056. Alpha is not: 0x44 is 68/255 = 0.2667.
  EXPECT_NEAR(color::hex("#11223344")->r, 0.005605, 1e-6);
  EXPECT_NEAR(color::hex("#11223344")->a, 0.2667, 1e-4);
}

TEST(Color, RefusesMalformedHex) {
  for (const char* text : {"", "#", "fff", "#ff", "#ffff", "#fffffff", "#ggg", "#12345g", "#-1-2-3",
                           "#+f+f+f", "# f f f", "#aé"}) {
    EXPECT_FALSE(color::hex(text)) << text;
  }
}

TEST(Color, PrintsWhatItReadAndClampsTheRest) {
  for (int byte = 0; byte < 256; ++byte) {
    const std::string text = fmt::format("#{0:02x}{0:02x}{0:02x}{0:02x}", byte);
    EXPECT_EQ(color::hex(text)->hex(), text);
  }
  // 2 and 1.5 clamp to ff and -1 to 00, while a linear 0.5 encodes to 0.735 in sRGB, which is bc.
  EXPECT_EQ((Color{2, -1, 0.5f, 1.5f}).hex(), "#ff00bcff");
  EXPECT_EQ(color::kBlack.with_alpha(0.5f).hex(), "#00000080");
}

TEST(Color, ConvertsThroughOklab) {
  EXPECT_EQ(color::oklch(0.6f, 0.17f, 256).hex(), "#2f7fe3ff");
  EXPECT_EQ(Color::from_oklab(color::hex("#c8326480")->to_oklab()).hex(), "#c8326480");
  // This chroma lies outside sRGB and would make red negative, so it is cut to exactly 0.
  EXPECT_EQ(color::oklch(0.6f, 0.5f, 140).r, 0);
}

TEST(Color, FadingInFromTransparentKeepsTheHue) {
  std::array<float, 4> lanes{};
  EXPECT_EQ(Color::read_lanes(lanes), color::kTransparent);
  color::hex("#2f7fe3")->write_lanes(lanes);
  const std::array<float, 4> opaque = lanes;
  // The lanes hold Oklab values multiplied by alpha, so halving all four halves the alpha and
  // leaves the colour.
  for (float& lane : lanes) lane /= 2;
  EXPECT_EQ(Color::read_lanes(lanes).hex(), "#2f7fe380");
  // A spring that overshoots moves every lane past its target alike: neither brighter nor
  // another hue, only as opaque as a colour can be.
  for (const float past : {1.02f, 1.3f}) {
    for (std::size_t lane = 0; lane < 4; ++lane) lanes[lane] = opaque[lane] * past;
    EXPECT_EQ(Color::read_lanes(lanes).hex(), "#2f7fe3ff") << past;
  }
  // Alpha alone past 1: the colour of the lanes divided by it.
  lanes = opaque;
  lanes[3] = 1.5f;
  EXPECT_EQ(Color::read_lanes(lanes),
            Color::from_oklab({opaque[0] / 1.5f, opaque[1] / 1.5f, opaque[2] / 1.5f, 1}));
  EXPECT_LT(Color::read_lanes(lanes).luminance(), color::hex("#2f7fe3")->luminance());
  // Dividing by so small an alpha would blow up the colour, so it reads as transparent.
  EXPECT_EQ(Color::read_lanes(std::array<float, 4>{0.5f, 0.1f, 0.1f, 5e-7f}), color::kTransparent);
}

}  // namespace
}  // namespace weft
