/*
 * Takes glyph quads from the text system to the display list. The corner given to emission must be
 * the one later given with the quads, because a stretched text is asked for at the zero point and
 * moved to its corner when it is pushed.
 */
#include "weft/runtime/paint/text_canvas.h"

#include "weft/text/text_system.h"

namespace weft::runtime {

text::Emission TextCanvas::emission(Point corner) const {
  return {.origin = frame.stretched ? Point{} : corner,
          .scale = frame.raster,
          .snap_offset = frame.snap_offset};
}

bool TextCanvas::push_moved_glyph(const text::GlyphQuad& quad, Point corner,
                                  display::Premul color) const {
  auto glyph = glyph_or_image(quad, text_system, images, color);
  if (!glyph) return false;
  // The quad was made at raster size, so it is scaled to the drawn size about the corner it was
  // asked for at.
  if (frame.stretched || frame.zoom != frame.raster) {
    zoom_glyph(*glyph, frame.stretched ? Point{} : corner, corner, frame.zoom / frame.raster);
  }
  if (!touches_clip(glyph->rect)) return false;
  push(*glyph);
  return true;
}

void TextCanvas::push_label(const text::Layout& layout, Point corner, Color color) const {
  quads.clear();
  text_system.set_glyph_inks(color);
  text_system.glyphs_in_band(layout, emission(corner), quads);
  const display::Premul label_ink = ink(color);
  for (const text::GlyphQuad& quad : quads) push_glyph(quad, corner, label_ink);
}

}  // namespace weft::runtime
