// How a prepared frame is drawn: what the renderer's caller asks of a draw, and what the frame's
// encoder follows.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "weft/gpu/device.h"
#include "weft/render/guest_painter.h"

namespace weft::render {

struct DrawOptions {
  /// Without a colour, the frame is drawn over what the target holds.
  std::optional<gpu::ClearColor> clear;
  /// The instances to draw. The range must not cut through a layer.
  uint32_t begin = 0;
  uint32_t end = std::numeric_limits<uint32_t>::max();
  /// Without one, effect slots draw nothing.
  GuestPainter* guest = nullptr;
  /// Times the first pass.
  std::optional<gpu::PassTiming> timing;
  /// When given, only these parts of the target are drawn again, each cleared first when there is
  /// a colour; the rest keeps what the target holds. The target must hold the frame drawn before,
  /// whole, and `draws_in_parts` must say yes: the parts then come out as the whole frame's would.
  std::span<const gpu::Region> regions;
};

}  // namespace weft::render
