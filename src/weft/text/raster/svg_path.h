#pragma once

#include <string_view>

#include "weft/text/raster/path.h"

namespace weft::text {

/// Reads SVG path data up to its first error. Arcs become cubics.
Path parse_svg_path(std::string_view data);

}  // namespace weft::text
