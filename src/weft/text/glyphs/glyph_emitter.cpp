#include "weft/text/glyphs/glyph_emitter.h"

#include <algorithm>
#include <cmath>

namespace weft::text {
namespace {

constexpr std::uint8_t kObliqueDegrees = 12;

float atlas_row(const AtlasGlyph& placed) {
  return static_cast<float>(placed.page * kAtlasSize + placed.y);
}

}  // namespace

void GlyphEmitter::emit(const Layout& layout, const Emission& emission,
                        std::vector<GlyphQuad>& quads) {
  emit_lines(layout, emission, nullptr, quads);
}

void GlyphEmitter::emit_cached(const LayoutRef& layout, const Emission& emission,
                               std::vector<GlyphQuad>& quads) {
  GlyphList* list = cache_.list_for(layout, {inks_.key(), smoothing_.bits(), emission.scale});
  emit_lines(*layout, emission, list, quads);
}

void GlyphEmitter::emit_lines(const Layout& layout, const Emission& emission, GlyphList* list,
                              std::vector<GlyphQuad>& quads) {
  const auto lines = layout.lines();
  for (auto line = std::ranges::lower_bound(lines, emission.band_top, {}, &Line::bottom);
       line != lines.end() && line->top <= emission.band_bottom; ++line) {
    const auto index = static_cast<std::size_t>(line - lines.begin());
    const auto records = list ? cache_.records(*list, layout, index) : std::span<GlyphRecord>();
    emit_line(layout, *line, emission, records, quads);
  }
}

void GlyphEmitter::emit_line(const Layout& layout, const Line& line, const Emission& emission,
                             std::span<GlyphRecord> records, std::vector<GlyphQuad>& quads) {
  const ShapedText& text = layout.shaped();
  const ShapedGlyph* first_glyph =
      text.glyphs.data() + text.clusters[line.first_cluster].first_glyph;
  const float scale = emission.scale;
  const float baseline = std::round(scale * line.baseline + emission.origin.y);
  for (const LineItem& item : layout.items(line)) {
    if (item.is_box()) continue;
    const Brush brush = brush_for(*item.run, emission);
    layout.for_each_cluster(item, [&](std::uint32_t cluster, float left, float) {
      for (const ShapedGlyph& glyph : text.glyphs_of(cluster)) {
        const Point position{scale * (left + glyph.x) + emission.origin.x,
                             baseline + scale * glyph.y};
        GlyphRecord unkept;
        push_glyph(
            brush, {glyph.id, position, text.clusters[cluster].text_start},
            records.empty() ? unkept : records[static_cast<std::size_t>(&glyph - first_glyph)],
            quads);
      }
    });
  }
}

void GlyphEmitter::emit_grapheme(const RunLayout& run, std::size_t start, const Emission& emission,
                                 std::vector<GlyphQuad>& quads) {
  for (const RunLayout::Glyph& glyph : run.glyphs_at(start)) {
    const Point position{glyph.x + emission.origin.x,
                         std::round(glyph.baseline + emission.origin.y) + glyph.y};
    GlyphRecord unkept;
    push_glyph(brush_for(*glyph.run, emission),
               {glyph.id, position, static_cast<std::uint32_t>(start)}, unkept, quads);
  }
}

GlyphEmitter::Brush GlyphEmitter::brush_for(const ShapedRun& run, const Emission& emission) const {
  // Written so that a NaN, which would never equal itself as a key, becomes 0.
  const float size = std::max(0.0f, emission.scale * run.font_size);
  return {run,
          {.font = run.font->id(),
           .size = size,
           .dilation = smoothing_.dilate ? inks_.dilation(run.ink, size) : 0,
           .smoothing = smoothing_.bits(),
           .skew = run.slanted ? kObliqueDegrees : std::uint8_t{0}},
          SubpixelGrid(size, emission.snap_offset),
          emission.snap_offset};
}

template <typename Key, typename Draw>
std::optional<AtlasGlyph> GlyphEmitter::place(Atlas::Placements<Key>& known, const Key& key,
                                              Draw draw) {
  if (const auto found = known.find(key); found != known.end()) {
    if (found->second) atlas_.mark_used(*found->second);
    return found->second.value_or(AtlasGlyph{});
  }
  const std::optional<Mask> mask = draw();
  if (!mask) return std::nullopt;
  const std::optional<AtlasGlyph> placed = atlas_.put(*mask);
  if (!placed && mask->width > 0) return std::nullopt;
  known.emplace(key, placed);
  return placed.value_or(AtlasGlyph{});
}

void GlyphEmitter::push_glyph(const Brush& brush, const PositionedGlyph& glyph, GlyphRecord& record,
                              std::vector<GlyphQuad>& quads) {
  const Pen pen = brush.grid.snap(glyph.position);
  // The epoch is compared for every glyph, since placing the one before may have recycled a page.
  if (record.epoch == atlas_.epoch() && record.phase_x == pen.phase_x &&
      record.phase_y == pen.phase_y) {
    if (record.placement.w > 0) atlas_.mark_used(record.placement);
  } else {
    if (brush.run.font->face().has_color_glyphs() && push_color_glyph(brush, glyph, quads)) return;
    GlyphKey key = brush.key;
    key.glyph = glyph.id;
    key.subpixel_x = pen.phase_x;
    key.subpixel_y = pen.phase_y;
    const auto placed = place(atlas_.glyphs(), key,
                              [&] { return rasterizer_.glyph(brush.run.font, key, smoothing_); });
    if (!placed) return;
    record = {atlas_.epoch(), *placed, pen.phase_x, pen.phase_y};
  }

  const AtlasGlyph& placed = record.placement;
  if (placed.w == 0) return;
  quads.push_back({.x = pen.pixel.x + static_cast<float>(placed.left),
                   .y = pen.pixel.y - static_cast<float>(placed.top),
                   .w = static_cast<float>(placed.w),
                   .h = static_cast<float>(placed.h),
                   .u = static_cast<float>(placed.x),
                   .v = atlas_row(placed),
                   .byte = glyph.byte,
                   .ink = brush.run.ink});
}

bool GlyphEmitter::push_color_glyph(const Brush& brush, const PositionedGlyph& glyph,
                                    std::vector<GlyphQuad>& quads) {
  const GlyphKey key{.font = brush.key.font, .glyph = glyph.id, .size = brush.key.size};
  const ColorGlyph* color = color_glyphs_.use(key);
  if (color == nullptr) {
    auto bitmap = rasterizer_.color_glyph(brush.run.font, glyph.id, key.size);
    if (!bitmap) return false;
    color = &color_glyphs_.add(key, *std::move(bitmap));
  }
  quads.push_back(
      {.x = brush.snap_offset.x + std::round(glyph.position.x) + static_cast<float>(color->left),
       .y = brush.snap_offset.y + std::round(glyph.position.y) - static_cast<float>(color->top),
       .w = static_cast<float>(color->size.width),
       .h = static_cast<float>(color->size.height),
       .byte = glyph.byte,
       .image = color->image,
       .ink = brush.run.ink});
  return true;
}

std::optional<GlyphQuad> GlyphEmitter::icon_quad(const Icon& icon, std::uint32_t size,
                                                 Point position) {
  if (size == 0) return std::nullopt;
  const auto placed =
      place(atlas_.icons(), IconKey{&icon, size}, [&] { return rasterizer_.icon(icon, size); });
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
