#pragma once

#include <cstdint>

#include "weft/core/geometry.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// Where a system material lies, in device pixels.
struct MaterialDraw {
  NodeId id = NodeId::None;
  Rect rect{};
  Corners radii{};
  float strength = 1;
  std::uint8_t kind = 0;
};

}  // namespace weft::runtime
