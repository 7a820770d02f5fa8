#pragma once

#include <optional>
#include <span>
#include <vector>

#include "weft/text/glyphs/color_glyphs.h"
#include "weft/text/glyphs/glyph_cache.h"
#include "weft/text/glyphs/ink_levels.h"
#include "weft/text/glyphs/subpixel.h"
#include "weft/text/raster/rasterizer.h"
#include "weft/text/run.h"

namespace weft::text {

/// Turns laid-out glyphs and icons into quads, rasterising what the atlas does not hold yet.
class GlyphEmitter {
 public:
  GlyphEmitter(Atlas& atlas, ColorGlyphs& color_glyphs, GlyphCache& cache)
      : atlas_(atlas), color_glyphs_(color_glyphs), cache_(cache) {}

  void set_inks(Color text_color, std::span<const Span> spans) { inks_.set(text_color, spans); }
  SmoothingOptions smoothing() const { return smoothing_; }
  void set_smoothing(SmoothingOptions options) { smoothing_ = options; }

  void emit(const Layout& layout, const Emission& emission, std::vector<GlyphQuad>& quads);
  void emit_cached(const LayoutRef& layout, const Emission& emission,
                   std::vector<GlyphQuad>& quads);
  void emit_grapheme(const RunLayout& run, std::size_t start, const Emission& emission,
                     std::vector<GlyphQuad>& quads);
  std::optional<GlyphQuad> icon_quad(const Icon& icon, std::uint32_t size, Point position);

 private:
  /// What the glyphs of one run have in common in one emission.
  struct Brush {
    const ShapedRun& run;
    /// All but the glyph and its phase.
    GlyphKey key;
    SubpixelGrid grid;
    Vec2 snap_offset;
  };

  struct PositionedGlyph {
    std::uint32_t id = 0;
    /// In device pixels, on the baseline.
    Point position;
    std::uint32_t byte = 0;
  };

  Brush brush_for(const ShapedRun& run, const Emission& emission) const;
  void emit_lines(const Layout& layout, const Emission& emission, GlyphList* list,
                  std::vector<GlyphQuad>& quads);
  void emit_line(const Layout& layout, const Line& line, const Emission& emission,
                 std::span<GlyphRecord> records, std::vector<GlyphQuad>& quads);
  void push_glyph(const Brush& brush, const PositionedGlyph& glyph, GlyphRecord& record,
                  std::vector<GlyphQuad>& quads);
  bool push_color_glyph(const Brush& brush, const PositionedGlyph& glyph,
                        std::vector<GlyphQuad>& quads);
  /// Looks a bitmap up, or draws and places it. A blank one is 0 wide; one that finds no room now
  /// gives nothing.
  template <typename Key, typename Draw>
  std::optional<AtlasGlyph> place(Atlas::Placements<Key>& known, const Key& key, Draw draw);

  Atlas& atlas_;
  ColorGlyphs& color_glyphs_;
  GlyphCache& cache_;
  Rasterizer rasterizer_;
  InkLevels inks_;
  SmoothingOptions smoothing_;
};

}  // namespace weft::text
