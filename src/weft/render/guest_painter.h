#pragma once

#include <cstddef>
#include <cstdint>

#include "weft/display/instance.h"
#include "weft/gpu/commands.h"

namespace weft::render {

/// A texture that records are being drawn into: the frame's, or a layer's.
struct Canvas {
  gpu::Texture texture;
  /// The window pixels that the pass covers.
  display::Bounds bounds;
  /// `Add` inside a plus-lighter layer, else `Over`.
  gpu::Blend blend = gpu::Blend::Over;
  bool is_layer = false;
  bool srgb_blend = false;
};

struct EffectSite {
  uint32_t instance = 0;
  display::EffectSlot slot;
  Canvas canvas;
  /// What lies behind the slot, in window coordinates, if it asked and the canvas can be copied.
  gpu::Texture backdrop;
};

/// Draws what the renderer cannot, when its turn in the paint order comes. It may change any state
/// of the pass.
class GuestPainter {
 public:
  virtual ~GuestPainter() = default;

  /// Called between passes, for a slot that got a backdrop.
  virtual void prepare_effect(gpu::CommandEncoder& /*encoder*/, const EffectSite& /*site*/) {}
  /// The scissor is the slot's rect.
  virtual void draw_effect(gpu::RenderPass& /*pass*/, const EffectSite& /*site*/) {}
};

}  // namespace weft::render
