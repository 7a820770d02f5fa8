/*
 * Appends an element's shape, image, and icon or text to the display list, in that order, so that
 * later ones lie over earlier ones. The three may occur together, but an icon keeps the text from
 * being drawn. Geometry comes from the node's paint, which offers both a pixel-rounded box and an
 * exact one; the code here blends between them so that a zooming element does not jump. Shape,
 * image and icon each take the node's opacity and packed clip.
 */
#include "weft/runtime/paint/content_painter.h"

#include <algorithm>
#include <cmath>

#include "weft/display/image_atlas.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/paint/shapes.h"
#include "weft/runtime/paint/text_painter.h"
#include "weft/runtime/text/glyphs.h"
#include "weft/runtime/tree/live_values.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

/// The colour of a text or an icon, which follows the hover of the row it is in.
Color foreground(const NodePaint& paint, Color committed) {
  const Color own = paint.channels.value(PropId::TextColor, committed);
  const auto& hovered = paint.cold().group_color;
  if (!hovered) return own;
  // At hover 0.25 a channel goes a quarter of the way: from 0.2 towards 0.6 it gives 0.3. Alpha is
  // mixed like the colours.
  const auto mix = [&](float Color::* channel) {
    return std::lerp(own.*channel, *hovered.*channel, paint.around.hover);
  };
  return {mix(&Color::r), mix(&Color::g), mix(&Color::b), mix(&Color::a)};
}

/// How much pixel rounding applies: none once the scale is 1/32 away from 1.
float rounding_weight(float zoom) {
  // Falls off gradually: zoom 1.01 gives 1 − 0.32 = 0.68, and 1.03125 gives 0.
  return std::clamp(1 - 32 * std::abs(zoom - 1), 0.0f, 1.0f);
}

float shorter_side(Size size) {
  return std::max(std::min(size.width, size.height), 0.0f);
}

}  // namespace

void ContentPainter::paint(const NodePaint& paint) {
  const el::VisualCold& cold = paint.cold();
  if (cold.shape) paint_shape(paint);
  if (cold.image) paint_image(paint);
  if (cold.icon) {
    paint_icon(paint, foreground(paint, cold.icon_tint));
  } else if (const Cold<el::TextSpec>& text = live_values_.shown_text(paint.node);
             text && live_values_.shown_layout(paint.node) && paint.node.rect.size() != Size{}) {
    texts_.paint(paint, foreground(paint, text->color));
  }
}

void ContentPainter::paint_shape(const NodePaint& paint) {
  const Shape& shape = *paint.cold().shape;
  const Rect& box = paint.box;
  ShapePlacement placement{.origin = box.origin(),
                           .stroke_scale = paint.scale,
                           .opacity = paint.around.alpha,
                           .srgb = env_.blend_srgb(),
                           .clip = paint.clip->packed()};
  if (shape.view.empty()) {
    // Centred in whatever rounding has added to the box.
    const Size exact = paint.exact.size() * env_.scale();
    // A box rounded to 21 pixels around an exact width of 20.4 moves the shape by 0.3. Without a
    // view the shape keeps its proportions.
    placement.origin += Vec2{box.width - exact.width, box.height - exact.height} / 2;
    placement.scale = {paint.scale, paint.scale};
  } else {
    // A shape with a view is stretched to the box, each axis by its own factor.
    placement.scale = {box.width / shape.view.width, box.height / shape.view.height};
  }
  // Below 1 only the traced portion of the shape is drawn.
  if (paint.traced < 1) {
    push_shape(list_, shape.drawn(paint.traced), placement);
  } else {
    push_shape(list_, shape, placement);
  }
}

void ContentPainter::paint_image(const NodePaint& paint) {
  const el::VisualCold& cold = paint.cold();
  const auto [drawn, crop] = display::fit_in(cold.image_fit, cold.image_align, paint.box,
                                             cold.image->size(), rounding_weight(paint.zoom()));
  if (drawn.empty() || crop.empty()) return;
  // The size asked for is that of the uncropped image at this scale: 100 pixels that show half its
  // width need an image 200 wide.
  const auto placed =
      images_.place(*cold.image, {drawn.width / crop.width, drawn.height / crop.height});
  // Without a place in the atlas the image is left out of this frame.
  if (!placed) return;

  const Rect whole = placed->texels();
  // Only the origin is rounded to whole texels. Rounding the size as well would alter the scale at
  // which the image is drawn.
  const Rect texels{whole.x + std::round(crop.x * whole.width),
                    whole.y + std::round(crop.y * whole.height), crop.width * whole.width,
                    crop.height * whole.height};
  const display::Image image{drawn,
                             fitted(paint.radii(), drawn.size()),
                             placed->page,
                             texels,
                             placed->premultiplied,
                             paint.around.alpha};
  list_.push(display::Instance::image(image).clipped(paint.clip->packed()));
}

void ContentPainter::paint_icon(const NodePaint& paint, Color color) {
  const el::VisualCold& cold = paint.cold();
  const float zoom = paint.zoom();
  const float declared = shorter_side(paint.node.rect.size()) * env_.scale();
  const float exact = shorter_side(paint.exact.size()) * env_.scale();
  // An icon snaps to the rounded box only if its declared size is whole in device pixels: 15.5
  // points do so at scale 2 but not at scale 1. The tolerance absorbs float error.
  const bool whole_pixels = std::abs(declared - std::round(declared)) < 1.0f / 512;
  const float size =
      std::lerp(exact, shorter_side(paint.box.size()), whole_pixels ? rounding_weight(zoom) : 0);
  // Written as a negation so that NaN is turned away too.
  if (!(size > 0.0001f)) return;

  const ScaleMotion motion = paint.around.scale_motion;
  const float natural = motion == ScaleMotion::Exact ? size / zoom : declared;
  // The raster size is separate from the drawn `size`. It is whole, at least 1 so that a tiny icon
  // still has a picture, and no larger than the atlas.
  const float pixels = std::clamp(std::round(natural * raster_scale(motion, zoom)), 1.0f,
                                  static_cast<float>(text::kAtlasSize));
  const Point position = paint.box.center() - Vec2{size, size} / 2;
  const auto quad = text_.icon_quad(*cold.icon, static_cast<std::uint32_t>(pixels), position);
  if (!quad) return;
  const float radians = paint.channels.value(PropId::IconTurn, cold.icon_turn) + paint.spin;
  const display::Premul ink = premul(color, env_.blend_srgb(), paint.around.alpha);
  list_.push(icon_instance(*quad, position, size, radians, ink).clipped(paint.clip->packed()));
}

}  // namespace weft::runtime
