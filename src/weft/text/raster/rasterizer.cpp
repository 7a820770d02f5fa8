/*
 * Makes the bitmaps of glyphs and icons. A glyph's outline comes from the cached `Scaler` of its
 * font, is reshaped in a fixed order of steps in pixel space, and ends in `fill`, which finds its
 * bounds and rasterizes it. Colour glyphs come from the scaler as finished bitmaps, and icons take
 * a separate route that adds a border. Sizes are checked against the atlas before bitmaps are
 * allocated.
 */
#include "weft/text/raster/rasterizer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "weft/text/raster/icon_raster.h"
#include "weft/text/raster/outline.h"
#include "weft/text/raster/path_raster.h"

namespace weft::text {
namespace {

constexpr std::size_t kMaxOpenFonts = 256;

/// Beyond this size in pixels, not even a full stop fits an atlas page.
constexpr float kMaxGlyphSize = 16.0f * kAtlasSize;

// The new bytes start as zero, so only the inner rows are copied. For a mask 3 wide the padded row
// is 5, and the first source row lands at index 1 * 5 + 1 = 6.
Mask with_border(const Mask& mask) {
  Mask padded{mask.width + 2, mask.height + 2};
  padded.coverage.resize(std::size_t{padded.width} * padded.height);
  for (std::size_t row = 0; row < mask.height; ++row) {
    std::copy_n(&mask.coverage[row * mask.width], mask.width,
                &padded.coverage[(row + 1) * padded.width + 1]);
  }
  return padded;
}

}  // namespace

Scaler& Rasterizer::scaler_for(const FontRef& font) {
  // When the cache is full, a new font empties it whole, which also ends the life of every
  // `Scaler&` handed out before. A font that is already cached never triggers this.
  if (scalers_.size() >= kMaxOpenFonts && !scalers_.contains(font->id())) scalers_.clear();
  return scalers_.try_emplace(font->id(), freetype_, font).first->second;
}

std::optional<Mask> Rasterizer::glyph(const FontRef& font, const GlyphKey& key,
                                      SmoothingOptions options) {
  if (key.size > kMaxGlyphSize) return std::nullopt;
  Scaler& scaler = scaler_for(font);
  const double size = key.size;
  const double dilation = key.dilation;
  Path outline = scaler.outline(key.glyph, size);

  const double slant = std::tan(key.skew * std::numbers::pi / 180);
  // Skew moves a point in proportion to its height: at 45 degrees, one 10 pixels above the
  // baseline goes 10 to the right. A `subpixel_x` of 30 adds half a pixel.
  for_each_point(outline,
                 [&](PathPoint& point) { point.x += point.y * slant + key.subpixel_x / 60.0; });
  if (options.dilate) outline = dilate(outline, dilation);
  // Only upright glyphs are hinted. Without zones the outline stays as it is.
  if (options.hint && key.skew == 0 && scaler.hint_metrics()) {
    if (const auto zones = autohint(*scaler.hint_metrics(), size, dilation)) {
      for_each_point(outline, [&](PathPoint& point) { point.y = zones->apply(point.y); });
    }
  }
  if (options.flatten) outline = flatten(outline);
  // Comes after hinting, whose zones are measured from the unshifted baseline. With y pointing up,
  // subtracting moves the glyph down, by 0.25 pixels for a `subpixel_y` of 1.
  for_each_point(outline, [&](PathPoint& point) { point.y -= key.subpixel_y / 4.0; });
  return fill(std::move(outline));
}

std::optional<Mask> Rasterizer::fill(Path outline) const {
  if (outline.empty()) return Mask{};
  PathPoint low = outline.front().end();
  PathPoint high = low;
  // Control points count too, so the box may exceed the curves but always contains them.
  for_each_point(outline, [&](PathPoint point) {
    low = {std::min(low.x, point.x), std::min(low.y, point.y)};
    high = {std::max(high.x, point.x), std::max(high.y, point.y)};
  });
  // Rounding noise must not add a blank row to a glyph that ends on a whole pixel.
  constexpr double kNoise = 1e-6;
  // A low edge at 2.9999999 gives 3 and a high edge at 5.0000001 gives 5, so the extent is 2
  // rather than 4.
  low = {std::floor(low.x + kNoise), std::floor(low.y + kNoise)};
  high = {std::ceil(high.x - kNoise), std::ceil(high.y - kNoise)};
  const PathPoint extent = high - low;
  // Written as a negation so that NaN is refused as well, before the casts below.
  if (!(extent.x <= Atlas::kMaxBitmapSide && extent.y <= Atlas::kMaxBitmapSide))
    return std::nullopt;

  Mask mask{static_cast<std::uint32_t>(extent.x), static_cast<std::uint32_t>(extent.y),
            static_cast<std::int32_t>(low.x), static_cast<std::int32_t>(high.y)};
  mask.coverage.resize(std::size_t{mask.width} * mask.height);
  for_each_point(outline, [&](PathPoint& point) { point = point - low; });
  fill_path(freetype_, outline, FillRule::NonZero, mask);
  return is_blank(mask) ? Mask{} : mask;
}

std::optional<ColorBitmap> Rasterizer::color_glyph(const FontRef& font, std::uint32_t glyph,
                                                   float size) {
  if (size <= 0 || size > Atlas::kMaxBitmapSide) return std::nullopt;
  return scaler_for(font).color_bitmap(glyph, size);
}

std::optional<Mask> Rasterizer::icon(const Icon& icon, std::uint32_t size) {
  // Leaves room for the 2 pixels that `with_border` adds to each side length.
  if (size > Atlas::kMaxBitmapSide - 2) return std::nullopt;
  const Mask coverage = icon_coverage(freetype_, icon, size);
  return is_blank(coverage) ? Mask{} : with_border(coverage);
}

}  // namespace weft::text
