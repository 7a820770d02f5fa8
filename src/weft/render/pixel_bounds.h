#pragma once

#include "base/number.h"
#include "weft/display/clip.h"
#include "weft/gpu/types.h"

// Between the window's pixel coordinates and a texture's texels.
namespace weft::render {

inline display::Bounds bounds_of(gpu::Extent size) {
  return {0, 0, static_cast<float>(size.width), static_cast<float>(size.height)};
}

/// The size of bounds that lie on whole pixels.
inline gpu::Extent extent_of(const display::Bounds& bounds) {
  return {base::saturate_cast<uint32_t>(bounds.width()),
          base::saturate_cast<uint32_t>(bounds.height())};
}

/// The texels that `area` touches in a texture which covers `texture_bounds`.
inline gpu::Region region_within(const display::Bounds& texture_bounds,
                                 const display::Bounds& area) {
  const display::Bounds shared = area.rounded_out().intersection(texture_bounds);
  if (area.empty() || shared.empty()) return {};
  return {{base::saturate_cast<uint32_t>(shared.left - texture_bounds.left),
           base::saturate_cast<uint32_t>(shared.top - texture_bounds.top)},
          extent_of(shared)};
}

}  // namespace weft::render
