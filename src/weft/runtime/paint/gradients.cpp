/*
 * Turns each pair of neighbouring gradient stops into a display instance. Stop colours come from
 * the node's channels, falling back to the given ones, and are premultiplied with the node's
 * opacity. The segment then becomes linear or radial, and is pushed with the node's clip unless it
 * is too faint or covers nothing.
 */
#include "weft/runtime/paint/gradients.h"

#include <algorithm>
#include <cmath>

#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/text/glyphs.h"

namespace weft::runtime {
namespace {

using display::GradientSegment;
using display::Instance;

Instance linear_segment(const GradientSegment& segment, float angle) {
  // Angle 0 gives {0, −1}, and a quarter turn gives {1, 0}.
  const Vec2 direction{std::sin(angle), -std::cos(angle)};
  // The box's extent along the direction: 200 for a 200 × 100 box at a quarter turn. Dividing by
  // it makes the position run over 1 across the box; the floor prevents division by zero.
  const float length =
      segment.rect.width * std::abs(direction.x) + segment.rect.height * std::abs(direction.y);
  return Instance::linear_gradient(segment, direction / std::max(length, 0.001f));
}

// An inner ring draws nothing beyond its outer ellipse, so it need cover only that; unless that
// would bring it near a rounded corner, which only the whole box knows how to cut.
Instance radial_segment(GradientSegment segment, const el::Gradient& gradient) {
  const Rect box = segment.rect;
  const Point center{box.x + box.width * gradient.center.x, box.y + box.height * gradient.center.y};
  const Size radii{std::max(box.width * gradient.radii.x, 0.001f),
                   std::max(box.height * gradient.radii.y, 0.001f)};
  if (segment.to.open) {
    // A radius of 40 with the stop at 0.5 reaches 20 pixels, and one more is added as a margin.
    const Size reach = radii * segment.to.at;
    const Rect ellipse = Rect::at(center, {}).outset(Edges::xy(reach.width + 1, reach.height + 1));
    const Rect part = Bounds::of(ellipse).rounded_out().rect().intersection(box);
    const float corner = corner_extent(fitted(segment.radii, box.size()));
    // Shaving the corner extent off one axis leaves a strip that touches no corner curve. Lying in
    // either strip is enough, and then square corners will do.
    if (box.inset(Edges::xy(corner, 0)).contains(part) ||
        box.inset(Edges::xy(0, corner)).contains(part)) {
      segment.rect = part;
      segment.radii = {};
    }
  }
  // The centre is relative to the segment's rectangle, which may just have shrunk, so this must
  // come last.
  return Instance::radial_gradient(segment, center - segment.rect.origin(), radii);
}

}  // namespace

void push_gradient(display::DisplayList& list, const el::Gradient& gradient, const NodePaint& paint,
                   bool srgb) {
  const std::size_t count = gradient.stops.size();
  const auto stop = [&](std::size_t position) {
    // The last field is true for inner stops only: with three stops, for position 1.
    const el::GradientStop& given = gradient.stops[position];
    const Color color = paint.channels.value(nth(PropId::RadialColor, position), given.color);
    return display::GradientStop{given.position, premul(color, srgb, paint.around.alpha),
                                 position > 0 && position + 1 < count};
  };
  // Adding to `first` rather than subtracting from `count` keeps an empty list from wrapping
  // around.
  for (std::size_t first = 0; first + 1 < count; ++first) {
    const GradientSegment segment{paint.box, paint.radii(), stop(first), stop(first + 1)};
    if (std::max(segment.from.color.a, segment.to.color.a) <= kFaintestAlpha) continue;
    const Instance instance = gradient.kind == el::Gradient::Kind::Linear
                                  ? linear_segment(segment, gradient.angle)
                                  : radial_segment(segment, gradient);
    if (!instance.rect.empty()) list.push(instance.clipped(paint.clip->packed()));
  }
}

}  // namespace weft::runtime
