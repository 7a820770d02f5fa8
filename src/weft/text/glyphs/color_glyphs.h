#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "weft/core/pixels.h"
#include "weft/text/atlas.h"
#include "weft/text/raster/color_bitmap.h"

namespace weft::text {

struct ColorGlyph {
  /// Counted from 1. It may change at the start of a frame.
  std::uint32_t image = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  PixelSize size;
  bool used = true;
};

/// Emoji, which are kept as images where other glyphs are coverage in the atlas.
class ColorGlyphs {
 public:
  static constexpr std::size_t kBudget = 16 << 20;

  const ColorGlyph* use(const GlyphKey& key);
  const ColorGlyph& add(const GlyphKey& key, ColorBitmap rgba);
  const Pixels& image(std::uint32_t number) const;
  std::size_t bytes() const { return bytes_; }

  /// When over budget, drops what the last frame did not draw.
  void begin_frame();

 private:
  void append_image(ColorGlyph& glyph, Pixels image);

  std::unordered_map<GlyphKey, ColorGlyph, AtlasKeyHash> glyphs_;
  std::vector<Pixels> images_;
  std::size_t bytes_ = 0;
};

}  // namespace weft::text
