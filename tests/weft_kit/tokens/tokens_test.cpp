/*
 * Checks how a Kit derives its colours from a few seeds, how tints are laid over each other, how
 * shadow layers are read from CSS text, and what the ferrowmark kits set themselves. A
 * theme::Scope switches the blend mode until its block ends, so whatever is meant for the default
 * mode is checked before one is created.
 */
#include <gtest/gtest.h>

#include "weft/el/el_data.h"
#include "weft/el/theme.h"
#include "weft_kit/theme/ferrowmark.h"
#include "weft_kit/tokens/css.h"

namespace weft_kit {
namespace {

// A literal that does not parse makes value() throw, which fails the test at once.
Color hex(std::string_view text) {
  return weft::color::hex(text).value();
}

TEST(Kit, DerivesLayersAndLegibleTextFromItsSeeds) {
  const Kit light = Kit::from_palette({hex("#fff"), hex("#161c3b"), hex("#1a7493")});
  const Kit dark =
      Kit::from_palette({hex("#000"), hex("#999"), hex("#35caf9")}, FocusSource::Accent);
  EXPECT_FALSE(light.dark);
  EXPECT_TRUE(dark.dark);
  EXPECT_NEAR(light.palette.layer_04.to_oklab().l, 0.9f, 0.01f);
  // The layer gets lightness 0.145 + 0.04 although the seed is black, whose lightness is 0.
  EXPECT_NEAR(dark.palette.layer_01.to_oklab().l, 0.145f + 0.04f, 1e-3f);
  EXPECT_EQ(dark.palette.border_focus, hex("#35caf9"));

  EXPECT_GE(palette::contrast(light.palette.bg_base, light.palette.text_muted), 4.5f);
  EXPECT_NEAR(palette::contrast(dark.palette.bg_base, dark.palette.text_muted), 4.5f, 0.01f);
  EXPECT_NEAR(palette::contrast(dark.palette.bg_base, dark.palette.text_faint), 3, 0.01f);
  // These greys are too close to reach a contrast of 4.5, so the text colour comes back unchanged.
  EXPECT_EQ(palette::secondary(hex("#888"), hex("#999"), {}, 0.5f, 4.5f), hex("#999"));

  EXPECT_EQ(dark.elevation.raised[0].color, hex("#000").with_alpha(0.3f));
  EXPECT_EQ(dark.elevation.raised[1].color, dark.palette.border_base);
}

TEST(Kit, APressedElementsTwoTintsAddUpToThePressedColour) {
  const Kit& kit = ferrowmark::kit(false);
  const El element = kit.interactive(el::row());
  // A pressed element is hovered too, so both tints cover it: press p over hover h has alpha p + h
  // * (1 - p).
  EXPECT_NEAR(palette::over(element->visual.press_color, element->visual.hover_color).a,
              kit.palette.pressed.a, 1e-6f);
  // An opaque hover tint already exceeds the pressed alpha, so no press tint could add up to it
  // and the colour is used as given.
  EXPECT_EQ(tinted(el::row(), hex("#fff"), hex("#00000080"))->visual.press_color, hex("#00000080"));
}

TEST(Kit, LaysColoursOverEachOtherAsTheTargetWouldBlendThem) {
  const Color veil = hex("#fff").with_alpha(0.2f);
  // 0.2 * 255 = 51, which is 0x33.
  EXPECT_EQ(palette::over(veil, hex("#000")).hex(), "#333333ff");
  const weft::theme::Scope linear(false);
  EXPECT_FLOAT_EQ(palette::over(veil, hex("#000")).r, 0.2f);
  EXPECT_EQ(palette::over({}, {}), Color());
}

TEST(Css, ReadsTheShadowLayersThatHaveAVisibleHexColour) {
  // Commas inside parentheses do not split, and outer spaces are trimmed.
  EXPECT_EQ(css::split_layers(" a(1, 2) ,b"), (std::vector<std::string_view>{"a(1, 2)", "b"}));
  EXPECT_EQ(css::split_layers("").size(), 1u);
  // The fifth number of the first layer is dropped. The rgb colour, the zero alpha and the
  // unreadable #zzz each cost their layer. In the last one em is skipped, 7pxpx reads as 7 and
  // absent lengths are 0.
  const auto layers = css::box_shadows(
      "#123 1px -2px 0.5px 4 5, rgb(1, 2, 3) 1px, #12345600 1px, #123 #zzz 1px, inset em 7pxpx "
      "#456",
      [](Color color) { return color.with_alpha(0.5f); });
  EXPECT_EQ(layers, (std::vector<el::Shadow>{{1, -2, 0.5f, 4, hex("#123").with_alpha(0.5f)},
                                             {7, 0, 0, 0, hex("#456").with_alpha(0.5f), true}}));
}

TEST(Ferrowmark, OverridesTheDerivedKit) {
  const Kit& light = ferrowmark::kit(false);
  const Kit& dark = ferrowmark::kit(true);
  EXPECT_EQ(light.palette.page, hex("#f3f5f9"));
  EXPECT_EQ(dark.palette.page, hex("#0c0f22"));
  EXPECT_EQ(light.palette.text_weak, hex("#5a6489"));
  EXPECT_EQ(light.palette.success.soft, palette::mix(hex("#fff"), hex("#1f7543"), 0.09f));
  EXPECT_EQ(light.elevation.switch_on,
            (std::vector<el::Shadow>{{0, 0, 0, 0.5f, hex("#0000001a"), true}}));
  EXPECT_EQ(light.ring_color, nullptr);
  EXPECT_EQ(light.icons.clear->name, "fwm-clear");
  EXPECT_TRUE(light.mono.family.is_monospace());
  EXPECT_EQ(ferrowmark::brand(true), hex("#add454"));
}

TEST(Ferrowmark, KeepsAKitForEachBlendModeAndLeavesButtonTintsUncorrected) {
  const Kit& srgb = ferrowmark::kit(false);
  EXPECT_EQ(&srgb, &ferrowmark::kit(false));
  EXPECT_EQ(srgb.palette.scrim, hex("#161c3b52"));

  const weft::theme::Scope scope(false);
  const Kit& linear = ferrowmark::kit(false);
  // A dark tint over a light surface comes out weaker when blended in linear light, so it needs
  // more alpha.
  EXPECT_GT(linear.palette.scrim.a, srgb.palette.scrim.a);
  EXPECT_GT(linear.elevation.raised[0].color.a, srgb.elevation.raised[0].color.a);
  for (auto role : {&Palette::submit_hover, &Palette::submit_highlight, &Palette::contrast_hover,
                    &Palette::contrast_pressed, &Palette::page}) {
    EXPECT_EQ(linear.palette.*role, srgb.palette.*role);
  }
}

}  // namespace
}  // namespace weft_kit
