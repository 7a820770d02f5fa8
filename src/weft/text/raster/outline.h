#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "weft/text/raster/path.h"

// Geometry on glyph outlines: closed contours, in pixels, with y pointing up.
namespace weft::text {

/// The start, the two control points and the end.
using Cubic = std::array<PathPoint, 4>;

enum class Axis : std::uint8_t { X, Y };

/// The cubic, split wherever it turns back along the axis.
std::vector<Cubic> monotonic_parts(const Cubic& cubic, Axis axis);

/// Grows the outline by `amount` to the left and the right and by twice that upwards, so that it
/// stays on its baseline. Upright corners come out bevelled. The result runs counter-clockwise,
/// whichever way the outline did.
Path dilate(const Path& outline, double amount);

/// Replaces curves by lines.
Path flatten(const Path& outline);

}  // namespace weft::text
