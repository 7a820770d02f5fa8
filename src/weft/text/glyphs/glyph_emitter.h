#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "weft/text/glyphs/color_glyphs.h"
#include "weft/text/glyphs/glyph_cache.h"
#include "weft/text/glyphs/ink_levels.h"
#include "weft/text/glyphs/subpixel.h"
#include "weft/text/raster/rasterizer.h"
#include "weft/text/run.h"

namespace weft::text {

/// Turns laid-out glyphs and icons into quads, rasterising what the atlas does not hold yet.
///
/// A sink is called with each quad as it is made, in place of a list: `sink(const GlyphQuad&)`.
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
  /// The same quads as the list form, in the same order.
  template <typename Sink>
  void emit_cached(const LayoutRef& layout, const Emission& emission, Sink&& sink) {
    emit_lines(*layout, emission, list_for(layout, emission), sink);
  }
  void emit_grapheme(const RunLayout& run, std::size_t start, const Emission& emission,
                     std::vector<GlyphQuad>& quads);
  std::optional<GlyphQuad> icon_quad(const Icon& icon, std::uint32_t size, Point position);

 private:
  /// What the glyphs of one run have in common in one emission.
  struct Brush {
    const ShapedRun& run;
    /// The run's colours in the layout.
    Ink ink;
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

  /// The page and the row in one number, as a quad carries them.
  static float atlas_row(const AtlasGlyph& placed) {
    return static_cast<float>(placed.page * kAtlasSize + placed.y);
  }
  /// What became of a glyph that its record did not hold.
  enum class Fresh { Placed, Color, Nothing };

  Brush brush_for(const ShapedRun& run, Ink ink, const Emission& emission) const;
  GlyphList* list_for(const LayoutRef& layout, const Emission& emission);
  std::span<GlyphRecord> records(GlyphList* list, const Layout& layout, std::size_t line);
  template <typename Sink>
  void emit_lines(const Layout& layout, const Emission& emission, GlyphList* list, Sink& sink);
  template <typename Sink>
  void emit_line(const Layout& layout, const Line& line, const Emission& emission,
                 std::span<GlyphRecord> records, Sink& sink);
  template <typename Sink>
  void push_glyph(const Brush& brush, const PositionedGlyph& glyph, GlyphRecord& record,
                  Sink& sink);
  /// Looks the glyph up in the atlas, or draws it, and writes `record`; a colour glyph is left
  /// in `color` instead.
  Fresh refresh(const Brush& brush, const PositionedGlyph& glyph, const Pen& pen,
                GlyphRecord& record, GlyphQuad& color);
  bool color_glyph(const Brush& brush, const PositionedGlyph& glyph, GlyphQuad& quad);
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

template <typename Sink>
void GlyphEmitter::emit_lines(const Layout& layout, const Emission& emission, GlyphList* list,
                              Sink& sink) {
  const Layout::Lines lines = layout.lines();
  const std::size_t count = lines.size();
  for (auto index = static_cast<std::size_t>(
           std::ranges::lower_bound(lines, emission.band_top, {}, &Line::bottom) - lines.begin());
       index < count; ++index) {
    const Line line = layout.line(index);
    if (line.top > emission.band_bottom) break;
    emit_line(layout, line, emission, records(list, layout, index), sink);
  }
}

template <typename Sink>
void GlyphEmitter::emit_line(const Layout& layout, const Line& line, const Emission& emission,
                             std::span<GlyphRecord> records, Sink& sink) {
  const float scale = emission.scale;
  const float baseline = std::round(scale * line.baseline + emission.origin.y);
  for (const LineItem& item : layout.items(line)) {
    if (layout.is_box(item)) continue;
    const Brush brush = brush_for(layout.run(item), layout.ink(item), emission);
    layout.for_each_glyph(
        line, item,
        [&](const ShapedGlyph& glyph, float left, std::uint32_t byte, std::uint32_t place) {
          const Point position{scale * (left + glyph.x) + emission.origin.x,
                               baseline + scale * glyph.y};
          GlyphRecord unkept;
          push_glyph(brush, {glyph.id, position, byte}, records.empty() ? unkept : records[place],
                     sink);
        });
  }
}

template <typename Sink>
void GlyphEmitter::push_glyph(const Brush& brush, const PositionedGlyph& glyph, GlyphRecord& record,
                              Sink& sink) {
  const Pen pen = brush.grid.snap(glyph.position);
  // The epoch is compared for every glyph, since placing the one before may have recycled a page.
  if (record.epoch == atlas_.epoch() && record.phase_x == pen.phase_x &&
      record.phase_y == pen.phase_y) {
    if (record.placement.w == 0) return;
    atlas_.mark_used(record.placement);
  } else {
    GlyphQuad color;
    const Fresh fresh = refresh(brush, glyph, pen, record, color);
    if (fresh == Fresh::Color) sink(std::as_const(color));
    if (fresh != Fresh::Placed || record.placement.w == 0) return;
  }

  const AtlasGlyph& placed = record.placement;
  const GlyphQuad quad{.x = pen.pixel.x + static_cast<float>(placed.left),
                       .y = pen.pixel.y - static_cast<float>(placed.top),
                       .w = static_cast<float>(placed.w),
                       .h = static_cast<float>(placed.h),
                       .u = static_cast<float>(placed.x),
                       .v = atlas_row(placed),
                       .byte = glyph.byte,
                       .ink = brush.ink};
  sink(quad);
}

}  // namespace weft::text
