/*
 * Turns the glyphs of a layout, a single grapheme or an icon into quads that point into the atlas
 * or at a colour image. For each visible line a brush is made per run, and push_glyph snaps each
 * glyph to the subpixel grid and tries its record. When the record does not hold, refresh tries a
 * colour image and then the atlas, where place draws what is not there yet. The inks and the
 * smoothing set beforehand go into the keys, so they must be in place before anything is emitted.
 */
#include "weft/text/glyphs/glyph_emitter.h"

#include <algorithm>
#include <cmath>

namespace weft::text {
namespace {

constexpr std::uint8_t kObliqueDegrees = 12;

}  // namespace

void GlyphEmitter::emit(const Layout& layout, const Emission& emission,
                        std::vector<GlyphQuad>& quads) {
  auto sink = [&](const GlyphQuad& quad) { quads.push_back(quad); };
  // Without a list each glyph gets a throwaway record, and so is looked up in the atlas every
  // time.
  emit_lines(layout, emission, nullptr, sink);
}

void GlyphEmitter::emit_cached(const LayoutRef& layout, const Emission& emission,
                               std::vector<GlyphQuad>& quads) {
  emit_cached(layout, emission, [&](const GlyphQuad& quad) { quads.push_back(quad); });
}

GlyphList* GlyphEmitter::list_for(const LayoutRef& layout, const Emission& emission) {
  return cache_.list_for(layout, {inks_.key(), smoothing_.bits(), emission.scale});
}

std::span<GlyphRecord> GlyphEmitter::records(GlyphList* list, const Layout& layout,
                                             std::size_t line) {
  // An empty span tells emit_line to use throwaway records, as happens while list_for gives null.
  return list ? cache_.records(*list, layout, line) : std::span<GlyphRecord>();
}

void GlyphEmitter::emit_grapheme(const RunLayout& run, std::size_t start, const Emission& emission,
                                 std::vector<GlyphQuad>& quads) {
  auto sink = [&](const GlyphQuad& quad) { quads.push_back(quad); };
  for (const RunLayout::Glyph& glyph : run.glyphs_at(start)) {
    // The baseline is rounded before the glyph's own offset is added, as in emit_line, so that the
    // glyphs of a line share one pixel row: 20.4 + 0.3 becomes 21.
    const Point position{glyph.x + emission.origin.x,
                         std::round(glyph.baseline + emission.origin.y) + glyph.y};
    GlyphRecord unkept;
    push_glyph(brush_for(*glyph.run, glyph.run->ink, emission),
               {glyph.id, position, static_cast<std::uint32_t>(start)}, unkept, sink);
  }
}

GlyphEmitter::Brush GlyphEmitter::brush_for(const ShapedRun& run, Ink ink,
                                            const Emission& emission) const {
  // Written so that a NaN, which would never equal itself as a key, becomes 0.
  const float size = std::max(0.0f, emission.scale * run.font_size);
  // With dilation off the key holds 0 whatever the ink, so runs of different colours share one
  // bitmap. The brush refers to the run and must not outlive it.
  return {run,
          ink,
          {.font = run.font->id(),
           .size = size,
           .dilation = smoothing_.dilate ? inks_.dilation(ink, size) : 0,
           .smoothing = smoothing_.bits(),
           .skew = run.slanted ? kObliqueDegrees : std::uint8_t{0}},
          SubpixelGrid(size, emission.snap_offset),
          emission.snap_offset};
}

template <typename Key, typename Draw>
std::optional<AtlasGlyph> GlyphEmitter::place(Atlas::Placements<Key>& known, const Key& key,
                                              Draw draw) {
  // An entry without a value stands for a blank bitmap. It comes back 0 wide and is not drawn
  // again.
  if (const auto found = known.find(key); found != known.end()) {
    if (found->second) atlas_.mark_used(*found->second);
    return found->second.value_or(AtlasGlyph{});
  }
  const std::optional<Mask> mask = draw();
  if (!mask) return std::nullopt;
  const std::optional<AtlasGlyph> placed = atlas_.put(*mask);
  // A bitmap that has a width but found no room is not remembered, so the next request tries
  // again.
  if (!placed && mask->width > 0) return std::nullopt;
  known.emplace(key, placed);
  return placed.value_or(AtlasGlyph{});
}

GlyphEmitter::Fresh GlyphEmitter::refresh(const Brush& brush, const PositionedGlyph& glyph,
                                          const Pen& pen, GlyphRecord& record, GlyphQuad& color) {
  // A colour glyph leaves the record untouched and so comes through here each time it is drawn.
  // That keeps it marked as used and picks up an image number that changed between frames.
  if (brush.run.font->face().has_color_glyphs() && color_glyph(brush, glyph, color)) {
    return Fresh::Color;
  }
  GlyphKey key = brush.key;
  key.glyph = glyph.id;
  key.subpixel_x = pen.phase_x;
  key.subpixel_y = pen.phase_y;
  const auto placed = place(atlas_.glyphs(), key,
                            [&] { return rasterizer_.glyph(brush.run.font, key, smoothing_); });
  if (!placed) return Fresh::Nothing;
  // The epoch is read after place, which may have changed it by recycling a page. An earlier value
  // would make the new record useless at once.
  record = {atlas_.epoch(), *placed, pen.phase_x, pen.phase_y};
  return Fresh::Placed;
}

bool GlyphEmitter::color_glyph(const Brush& brush, const PositionedGlyph& glyph, GlyphQuad& quad) {
  // Phase, dilation and smoothing stay at their defaults, so one image serves a glyph at a given
  // size wherever it stands.
  const GlyphKey key{.font = brush.key.font, .glyph = glyph.id, .size = brush.key.size};
  const ColorGlyph* color = color_glyphs_.use(key);
  if (color == nullptr) {
    auto bitmap = rasterizer_.color_glyph(brush.run.font, glyph.id, key.size);
    if (!bitmap) return false;
    color = &color_glyphs_.add(key, *std::move(bitmap));
  }
  // There are no phases to choose from, so the position is rounded to whole pixels: x 10.6 with
  // left 1 and a snap offset of 0.25 gives 11 + 1 + 0.25 = 12.25. The top counts upward from the
  // baseline and is subtracted.
  quad = {.x = brush.snap_offset.x + std::round(glyph.position.x) + static_cast<float>(color->left),
          .y = brush.snap_offset.y + std::round(glyph.position.y) - static_cast<float>(color->top),
          .w = static_cast<float>(color->size.width),
          .h = static_cast<float>(color->size.height),
          .byte = glyph.byte,
          .image = color->image,
          .ink = brush.ink};
  return true;
}

std::optional<GlyphQuad> GlyphEmitter::icon_quad(const Icon& icon, std::uint32_t size,
                                                 Point position) {
  if (size == 0) return std::nullopt;
  // The key is made from the icon's address, so an equal icon elsewhere in memory is drawn
  // separately.
  const auto placed =
      place(atlas_.icons(), IconKey{&icon, size}, [&] { return rasterizer_.icon(icon, size); });
  // Nothing is returned both when the atlas has no room now and when the icon is blank.
  if (!placed || placed->w == 0) return std::nullopt;
  // The quad leaves out the bitmap's border.
  return GlyphQuad{.x = position.x,
                   .y = position.y,
                   .w = static_cast<float>(size),
                   .h = static_cast<float>(size),
                   .u = static_cast<float>(placed->x + 1),
                   .v = atlas_row(*placed) + 1};
}

}  // namespace weft::text
