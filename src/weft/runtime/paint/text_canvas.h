#pragma once

#include <vector>

#include "weft/display/display_list.h"
#include "weft/runtime/paint/text_frame.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/text/emission.h"

namespace weft::runtime {

/// What the parts of one text are drawn onto and with. Lengths are device pixels.
struct TextCanvas {
  display::DisplayList& list;
  text::TextSystem& text_system;
  display::ImageAtlas& images;
  /// Scratch space.
  std::vector<text::GlyphQuad>& quads;
  TextFrame frame;
  display::Clip clip;
  float opacity = 1;
  bool srgb = false;

  display::Premul ink(Color color) const { return premul(color, srgb, opacity); }
  void push(const display::Instance& instance) const { list.push(instance.clipped(clip)); }
  void fill(const Rect& rect, display::Premul color, float radius = 0) const {
    push(display::Instance::box({rect, Corners::all(radius), color}));
  }

  /// How to ask for the glyphs of a layout whose snapped corner is `corner`.
  text::Emission emission(Point corner) const;
  /// Pushes a quad that was asked for so. False when it lies outside the clip, or has no picture.
  [[gnu::always_inline]] bool push_glyph(const text::GlyphQuad& quad, Point corner,
                                         display::Premul color) const {
    // Nearly every glyph: from the atlas, at the size it was drawn, and built in its place.
    if (quad.image == 0 && !frame.stretched && frame.zoom == frame.raster) {
      if (!touches_clip({quad.x, quad.y, quad.w, quad.h})) return false;
      display::Instance glyph = atlas_glyph(quad, color);
      glyph.clip = clip.bounds;
      glyph.fade = clip.fade;
      list.instances.push_back(glyph);
      return true;
    }
    return push_moved_glyph(quad, corner, color);
  }
  /// Touching counts.
  bool touches_clip(const Rect& box) const {
    const Bounds& shown = clip.bounds;
    return !(box.x > shown.right || box.right() < shown.left || box.y > shown.bottom ||
             box.bottom() < shown.top);
  }
  /// The rest: colour glyphs, and glyphs drawn at another size than they were rasterised.
  bool push_moved_glyph(const text::GlyphQuad& quad, Point corner, display::Premul color) const;
  /// A whole layout in one colour.
  void push_label(const text::Layout& layout, Point corner, Color color) const;
};

}  // namespace weft::runtime
