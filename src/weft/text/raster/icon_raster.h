#pragma once

#include <cstdint>

#include "weft/core/icon.h"
#include "weft/text/atlas.h"
#include "weft/text/raster/freetype.h"

namespace weft::text {

/// The icon as a square of `size` pixels. Markup that is not understood is skipped, and colours are
/// ignored.
Mask icon_coverage(const FreeType& freetype, const Icon& icon, std::uint32_t size);

}  // namespace weft::text
