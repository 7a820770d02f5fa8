#pragma once

#include "weft/display/display_list.h"
#include "weft/el/shape.h"

namespace weft::runtime {

/// How a shape's own units land in device pixels, and what it is drawn with.
struct ShapePlacement {
  Point origin;
  Vec2 scale{1, 1};
  float stroke_scale = 1;
  float opacity = 1;
  bool srgb = false;
  display::Clip clip;
};

/// Strokes become segments, and polygons triangles whose inner edges leave no seam.
void push_shape(display::DisplayList& list, const Shape& shape, const ShapePlacement& placement);

}  // namespace weft::runtime
