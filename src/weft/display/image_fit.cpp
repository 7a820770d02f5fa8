/*
 * Works out where an image is drawn in a box and which part of it shows. Fill, or an empty image
 * or box, takes the whole box; natural size and Cover crop the image, and Contain scales it to
 * fit. Natural size and Contain are laid out twice, exactly and on whole pixels, and the two are
 * mixed by the snap.
 */
#include "weft/display/image_fit.h"

#include <algorithm>
#include <cmath>

namespace weft::display {
namespace {

// The tolerance is about 0.002, so 100.001 counts as whole and 100.01 doesn't.
bool is_whole(float length) {
  return std::abs(length - std::round(length)) <= 1.f / 512;
}

Rect aligned(const Rect& box, Size size, Vec2 factor) {
  return {box.x + (box.width - size.width) * factor.x,
          box.y + (box.height - size.height) * factor.y, size.width, size.height};
}

// Only the offset within the box is rounded, so the result lies on whole pixels only if the box
// starts on one.
Rect aligned_to_pixels(const Rect& box, Size size, Vec2 factor) {
  return {box.x + std::round((box.width - size.width) * factor.x),
          box.y + std::round((box.height - size.height) * factor.y), size.width, size.height};
}

Rect mix(const Rect& from, const Rect& to, float share) {
  // Returns the end itself, which the sum below could miss by a rounding error.
  if (share >= 1) return to;
  const auto lane = [&](float start, float end) { return start + share * (end - start); };
  return {lane(from.x, to.x), lane(from.y, to.y), lane(from.width, to.width),
          lane(from.height, to.height)};
}

// A 200 by 100 image covering a 100 by 100 box shows half its width; centred, the crop is {0.25,
// 0, 0.5, 1}.
Rect crop(Size shown, Size whole, Vec2 factor) {
  return aligned({0, 0, 1, 1}, {shown.width / whole.width, shown.height / whole.height}, factor);
}

/// At least a pixel, unless the box is smaller still.
Size within(Size size, const Rect& box) {
  return {std::min(std::max(size.width, 1.f), box.width),
          std::min(std::max(size.height, 1.f), box.height)};
}

}  // namespace

Fitted fit_in(FitMode mode, FitAlignment alignment, const Rect& box, PixelSize image, float snap) {
  const Size whole{static_cast<float>(image.width), static_cast<float>(image.height)};
  if (mode == FitMode::Fill || whole.empty() || box.empty()) return {box};

  const Vec2 factor = alignment.factor;
  const float pull = is_whole(box.width) && is_whole(box.height) ? std::clamp(snap, 0.f, 1.f) : 0;

  if (alignment.natural) {
    const Size shown{std::min(whole.width, box.width), std::min(whole.height, box.height)};
    return {mix(aligned(box, shown, factor), aligned_to_pixels(box, shown, factor), pull),
            crop(shown, whole, factor)};
  }

  const float across = box.width / whole.width;
  const float down = box.height / whole.height;
  if (mode == FitMode::Cover)
    return {box, crop(box.size(), whole * std::max(across, down), factor)};

  // A 300 by 200 image in a 100 by 100 box scales to about 100 by 66.67, centred at y 16.67. Fully
  // snapped, it is 67 high at y 17.
  const Size scaled = whole * std::min(across, down);
  const Size rounded{std::round(scaled.width), std::round(scaled.height)};
  return {mix(aligned(box, within(scaled, box), factor),
              aligned_to_pixels(box, within(rounded, box), factor), pull)};
}

}  // namespace weft::display
