#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "weft/text/fonts/font.h"
#include "weft/text/raster/color_bitmap.h"
#include "weft/text/raster/freetype.h"
#include "weft/text/raster/hint.h"
#include "weft/text/raster/path.h"

struct FT_FaceRec_;

namespace weft::text {

/// Reads the outlines and colour images of one font. One that cannot be opened has none.
class Scaler {
 public:
  Scaler(const FreeType& freetype, std::shared_ptr<const Font> font);
  Scaler(const Scaler&) = delete;
  Scaler& operator=(const Scaler&) = delete;
  ~Scaler();

  /// Unhinted, at `size` pixels to the em, with y pointing up. Every contour is closed.
  Path outline(std::uint32_t glyph, double size);
  /// Straight RGBA at `size` pixels to the em, if the glyph has colour layers or a colour bitmap.
  std::optional<ColorBitmap> color_bitmap(std::uint32_t glyph, float size);
  /// Absent unless the font has TrueType outlines and Latin letters.
  const std::optional<HintMetrics>& hint_metrics() const { return hint_metrics_; }

 private:
  std::optional<HintMetrics> measure_hint_metrics();
  std::optional<double> height_of(char32_t letter);
  /// Returns the size, in pixels, that glyphs will then be loaded at.
  std::optional<float> select_size(float size);

  std::shared_ptr<const Font> font_;
  FT_FaceRec_* face_ = nullptr;
  std::optional<HintMetrics> hint_metrics_;
};

}  // namespace weft::text
