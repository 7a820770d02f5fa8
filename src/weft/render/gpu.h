#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>

#include "weft/gpu/device.h"
#include "weft/gpu/instance.h"
#include "weft/gpu/surface.h"

namespace weft::render {

/// An opened GPU. Copies share it; a process normally has one for all its windows.
struct Gpu {
  /// Opens the best adapter that can present to `surface`, or the next best where that fails. For a
  /// translucent window, one that can blend with the desktop comes first, unless the user chose.
  /// The device's pipeline cache is seeded with `pipeline_cache` where the adapter made it.
  static std::expected<Gpu, std::string> try_for(const gpu::Instance& instance,
                                                 const gpu::Surface* surface = nullptr,
                                                 bool translucent = false,
                                                 std::span<const std::byte> pipeline_cache = {});
  /// A GPU for offscreen drawing, which needs no display.
  static std::expected<Gpu, std::string> headless();

  /// Whether a window can use this GPU, or should open its own.
  bool serves(const gpu::Surface& surface, bool translucent) const;

  gpu::Instance instance;
  gpu::Adapter adapter;
  gpu::Device device;
};

/// The alpha mode for a translucent window; none where windows can only be opaque. With
/// `PostMultiplied`, frames must go through an `AlphaSurface`.
std::optional<gpu::AlphaMode> translucent_mode(const gpu::SurfaceCapabilities& capabilities);

}  // namespace weft::render
