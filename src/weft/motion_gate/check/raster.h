#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "weft/core/color.h"
#include "weft/display/instance.h"

namespace weft::motion_gate::check::raster {

/// The side of a cell, in points.
inline constexpr float kCell = 12;

/// A coarse picture of the composited window: OKLab per 12-point cell, times 8192.
struct Grid {
  std::vector<std::array<std::int16_t, 3>> cells;
  std::size_t cols = 1;
  std::size_t rows = 1;

  /// Opaque linear colour.
  Color color(std::size_t cell) const;
  bool operator==(const Grid&) const = default;
};

/// Columns and rows for a viewport in points.
std::pair<std::size_t, std::size_t> grid_size(float width, float height);

/// Draws a frame's instances in software. Under `blend_srgb` their colours are sRGB-encoded.
Grid rasterize_with(std::span<const display::Instance> instances, float width, float height,
                    float scale, bool blend_srgb);

}  // namespace weft::motion_gate::check::raster
