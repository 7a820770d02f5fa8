// The window buttons that a headless run draws over its frames, and the elements it reports under
// them.

#include "weft/tooling/record/chrome.h"

#include <gtest/gtest.h>

namespace weft::tooling {
namespace {

using Rgb = std::array<int, 3>;

Rgb at(Image& image, std::size_t x, std::size_t y) {
  const std::uint8_t* pixel = image.pixel(x, y);
  return {pixel[0], pixel[1], pixel[2]};
}

TEST(TrafficLights, SitWhereTheChromeSaysAndKeepTheirInsetFree) {
  EXPECT_FALSE(TrafficLights::of({}));
  // A bare title bar with the desktop's place for the buttons.
  const auto plain = TrafficLights::of({.custom_titlebar = true});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->titlebar_inset(), 67);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(plain->light(i), (Rect{7.f + 23 * i, 6, 14, 14}));
  // An offset places them whether or not the title bar is the application's.
  const auto placed = TrafficLights::of({.button_offset = Point{16, 25}});
  ASSERT_TRUE(placed);
  EXPECT_EQ(placed->titlebar_inset(), 76);
  EXPECT_EQ(placed->box(), (Rect{12, 21, 68, 22}));
}

TEST(TrafficLights, PaintDiscsInTheirColoursAndOutlineTheirBox) {
  constexpr std::array<std::uint8_t, 4> gray{100, 100, 100, 255};
  Image frame = Image::filled(200, 100, gray);
  const TrafficLights lights{{16, 25}};
  lights.paint(frame, 2);

  // Discs of radius 14 pixels centred at (46, 64), (92, 64) and (138, 64).
  const std::pair<std::size_t, Rgb> centres[] = {
      {46, {255, 95, 87}}, {92, {254, 188, 46}}, {138, {40, 200, 64}}};
  for (const auto& [x, color] : centres) {
    EXPECT_EQ(at(frame, x, 64), color) << x;
    EXPECT_EQ(at(frame, x - 13, 64), color) << x;
    // Past the rim the frame shows through, and on it the two blend.
    EXPECT_EQ(at(frame, x - 16, 64), (Rgb{100, 100, 100})) << x;
    const Rgb rim = at(frame, x + 10, 73);
    EXPECT_NE(rim, color) << x;
    EXPECT_NE(rim, (Rgb{100, 100, 100})) << x;
    for (int channel = 0; channel < 3; ++channel) {
      EXPECT_GE(rim[channel], std::min(100, color[channel])) << x;
      EXPECT_LE(rim[channel], std::max(100, color[channel])) << x;
    }
  }
  // The outline is one pixel wide, from (24, 42) to (160, 86), 80 % of its colour over the frame.
  const Rgb line{20, 180, 224};
  for (auto [x, y] : {std::pair{24, 42}, {160, 86}, {24, 86}, {160, 42}, {100, 42}, {24, 60}})
    EXPECT_EQ(at(frame, x, y), line) << x << "," << y;
  for (auto [x, y] : {std::pair{23, 42}, {25, 43}, {161, 86}, {100, 87}, {100, 41}})
    EXPECT_EQ(at(frame, x, y), (Rgb{100, 100, 100})) << x << "," << y;
  // Alpha stays as it was.
  EXPECT_EQ(frame.pixel(46, 64)[3], 255);
}

TEST(TrafficLights, ClipTheirPaintToTheFrame) {
  Image frame = Image::filled(20, 10, {0, 0, 0, 255});
  TrafficLights{{-10, -10}}.paint(frame, 1);
  EXPECT_EQ(at(frame, 0, 0), (Rgb{255, 95, 87}));
}

TEST(TrafficLights, ReportTheTextsAndControlsUnderThem) {
  const TrafficLights lights{{16, 25}};
  auto element = [](std::string path, std::string_view role, Rect rect, float opacity = 1) {
    runtime::ElementInfo info;
    info.path = std::move(path);
    info.role = role;
    info.rect = rect;
    info.opacity = opacity;
    return info;
  };
  runtime::ElementInfo label = element("root/title", "", {70.125f, 30.004f, 40, 12});
  label.text = "Acme";
  const runtime::ElementInfo elements[] = {
      label,
      element("root/menu", "button", {0, 0, 20, 30}),
      // Faded out, touching only the box's edge, empty, or neither text nor control.
      element("root/faded", "button", {20, 30, 10, 10}, 0.01f),
      element("root/edge", "icon", {80, 21, 10, 10}),
      element("root/flat", "textbox", {30, 30, 0, 10}),
      element("root/panel", "group", {0, 0, 200, 100}),
      element("root/field", "textbox", {40, 40, 50, 20}),
  };
  EXPECT_EQ(lights.report(elements),
            "weft: chrome: root/title overlaps the traffic lights at [70.13,30.0,40.0,12.0]\n"
            "weft: chrome: root/menu overlaps the traffic lights at [0.0,0.0,20.0,30.0]\n"
            "weft: chrome: root/field overlaps the traffic lights at [40.0,40.0,50.0,20.0]\n"
            "weft: chrome: traffic lights at [16.0,25.0,14.0,14.0], 3 overlapping elements\n");
  EXPECT_EQ(lights.report({}),
            "weft: chrome: traffic lights at [16.0,25.0,14.0,14.0], 0 overlapping elements\n");
}

}  // namespace
}  // namespace weft::tooling
