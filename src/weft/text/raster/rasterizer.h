#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>

#include "weft/core/icon.h"
#include "weft/text/atlas.h"
#include "weft/text/emission.h"
#include "weft/text/raster/scaler.h"

namespace weft::text {

/// Draws glyphs and icons into bitmaps. An empty mask means that there is nothing to draw, and no
/// mask that it would be too large for the atlas.
class Rasterizer {
 public:
  using FontRef = std::shared_ptr<const Font>;

  std::optional<Mask> glyph(const FontRef& font, const GlyphKey& key, SmoothingOptions options);
  std::optional<ColorBitmap> color_glyph(const FontRef& font, std::uint32_t glyph, float size);
  /// With a blank border of one pixel, since icons are drawn rotated and scaled.
  std::optional<Mask> icon(const Icon& icon, std::uint32_t size);

 private:
  Scaler& scaler_for(const FontRef& font);
  std::optional<Mask> fill(Path outline) const;

  FreeType freetype_;
  /// By font id.
  std::unordered_map<std::uint64_t, Scaler> scalers_;
};

}  // namespace weft::text
