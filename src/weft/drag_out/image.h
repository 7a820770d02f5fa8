#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/events/drag_out.h"
#include "weft/gpu/device.h"

namespace weft::render {
class Renderer;
}

// The picture that follows the pointer while something is dragged out of a window.
namespace weft::drag_out {

/// The window's pixels under `rect` (in points), widened to whole pixels and clipped to the
/// window, drawn afresh from the renderer's prepared frame. The image is placed at the crop's
/// origin, so that it lands exactly over those pixels. `window` is the window's size in pixels,
/// `scale` its pixels per point. None for a rectangle that shows no pixel, a format other than
/// 8-bit RGBA or BGRA, or a lost device.
std::optional<DragImage> snapshot(const gpu::Device& device, render::Renderer& renderer,
                                  gpu::Extent window, gpu::ClearColor clear, Rect rect,
                                  float scale);

/// Flattens straight-alpha RGBA pixels onto an opaque colour (linear light), in linear light.
void flatten(std::span<std::uint8_t> rgba, Color matte);

/// What the drag shows: the item's own image, else the snapshot, flattened onto the item's matte
/// when it has one. An image that cannot be decoded keeps its bytes unflattened.
std::optional<DragImage> shown_image(const DragItem& item, std::optional<DragImage> snapshot);

}  // namespace weft::drag_out
