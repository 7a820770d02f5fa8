#include "weft/tooling/record/chrome.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "base/number.h"
#include "weft/tooling/dump/rounding.h"

namespace weft::tooling {
namespace {

using Rgb = std::array<float, 3>;

// Rounds down rather than towards zero, so -0.5 gives -1 and not 0. The 16-bit range also bounds
// the loops over pixels.
int whole(float pixels) {
  return base::saturate_cast<std::int16_t>(std::floor(pixels));
}

// Mixes the colour into the pixel by coverage and leaves alpha as it was. A channel of 255 at
// coverage 0.8 over 100 gives 204 + 20 = 224.
void blend(Image& frame, int x, int y, Rgb color, float coverage) {
  if (x < 0 || y < 0 || std::cmp_greater_equal(x, frame.width) ||
      std::cmp_greater_equal(y, frame.height))
    return;
  std::uint8_t* pixel = frame.pixel(x, y);
  for (int channel = 0; channel < 3; ++channel) {
    pixel[channel] = base::saturate_cast<std::uint8_t>(
        std::round(color[channel] * coverage + pixel[channel] * (1 - coverage)));
  }
}

void paint_disc(Image& frame, const Rect& square, Rgb color) {
  for (int y = whole(square.y - 1); y <= whole(square.bottom() + 1); ++y) {
    for (int x = whole(square.x - 1); x <= whole(square.right() + 1); ++x) {
      // Measured from the pixel's centre, which softens the rim over one pixel: with a radius of
      // 7, a distance of 6.5 gives full coverage, 7 gives half and 7.5 gives none.
      const float distance = (Point{x + 0.5f, y + 0.5f} - square.center()).length();
      blend(frame, x, y, color, std::clamp(square.width / 2 - distance + 0.5f, 0.f, 1.f));
    }
  }
}

void paint_outline(Image& frame, const Rect& box) {
  const int left = whole(box.x), top = whole(box.y), right = whole(box.right()),
            bottom = whole(box.bottom());
  for (int y = top; y <= bottom; ++y) {
    for (int x = left; x <= right; ++x) {
      if (x == left || x == right || y == top || y == bottom)
        blend(frame, x, y, {0, 200, 255}, 0.8f);
    }
  }
}

}  // namespace

// An explicit button offset counts even without a custom title bar; a custom title bar alone gets
// the default origin.
std::optional<TrafficLights> TrafficLights::of(const app::Chrome& chrome) {
  if (chrome.button_offset) return TrafficLights{*chrome.button_offset};
  return chrome.custom_titlebar ? std::optional(TrafficLights()) : std::nullopt;
}

void TrafficLights::paint(Image& frame, float scale) const {
  constexpr Rgb colors[] = {{255, 95, 87}, {254, 188, 46}, {40, 200, 64}};
  for (int i = 0; i < 3; ++i) paint_disc(frame, light(i).scaled(scale), colors[i]);
  // From the default origin the box runs from (3, 2) to (71, 24) in points, which at scale 2 is
  // (6, 4) to (142, 48) in pixels.
  paint_outline(frame, box().scaled(scale));
}

std::string TrafficLights::report(std::span<const runtime::ElementInfo> elements) const {
  std::string lines;
  int count = 0;
  for (const runtime::ElementInfo& element : elements) {
    const bool matters = element.text || element.role == "textbox" || element.role == "button" ||
                         element.role == "icon";
    // Written as a negation so that an opacity that is not a number is skipped too.
    if (!matters || !(element.opacity > 0.01f) || !element.rect.intersects(box())) continue;
    lines += fmt::format("weft: chrome: {} overlaps the traffic lights at {}\n", element.path,
                         nlohmann::json(rounded(element.rect)).dump());
    ++count;
  }
  return lines + fmt::format("weft: chrome: traffic lights at {}, {} overlapping elements\n",
                             nlohmann::json(rounded(light(0))).dump(), count);
}

}  // namespace weft::tooling
