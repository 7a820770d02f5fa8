#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "weft/gpu/device.h"
#include "weft/gpu/instance.h"
#include "weft/gpu/resources.h"
#include "weft/gpu/types.h"

namespace weft::gpu {

namespace vulkan {
class Surface;
}

/// How the desktop blends a window's pixels over what lies behind it.
enum class AlphaMode : uint8_t { Opaque, Premultiplied, PostMultiplied, Inherit };

enum class PresentMode : uint8_t {
  VerticalSync,
  /// Falls back to vertical sync where the display cannot do without.
  Immediate,
};

struct SurfaceCapabilities {
  /// Those of the sRGB colour space, in the driver's order.
  std::vector<Format> formats;
  std::vector<AlphaMode> alpha_modes;
  /// Whether frames can be copied from, which backdrop blur needs.
  bool copy_source = false;
  /// Whether frames can be copied into.
  bool copy_target = false;
};

struct SurfaceConfig {
  /// A window system that dictates the size wins: go by the size of the acquired texture.
  Extent size;
  Format format = Format::Bgra8UnormSrgb;
  /// The format in which acquired textures are seen, where it is not `format`.
  std::optional<Format> view_format;
  bool copy_source = false;
  bool copy_target = false;
  PresentMode present_mode = PresentMode::VerticalSync;
  /// How many presented frames may wait for the display: 1 or 2.
  uint32_t frame_latency = 2;
  AlphaMode alpha_mode = AlphaMode::Opaque;

  /// The format to draw in.
  Format target_format() const { return view_format.value_or(format); }
  bool operator==(const SurfaceConfig&) const = default;
};

enum class SurfaceStatus : uint8_t {
  Good,
  /// Usable, but the window has changed: configure again soon.
  Suboptimal,
  /// No image came free in time; try again later.
  Timeout,
  /// The window is hidden or has no area.
  Occluded,
  /// Configure before the next frame.
  Outdated,
  /// The window or the device is gone.
  Lost,
};

struct SurfaceFrame {
  SurfaceStatus status = SurfaceStatus::Lost;
  /// Set when the status is `Good` or `Suboptimal`. Its contents are undefined.
  Texture texture;
};

/// A window as something to present frames to. Used on one thread, which the presents are made
/// beside.
class Surface : public Handle<vulkan::Surface> {
 public:
  using Handle::Handle;

  /// Borrows a `VkSurfaceKHR` that was made on `instance.native_handle()`. Its owner may destroy it
  /// only after this object and the textures acquired from it are gone.
  static Surface adopt(const Instance& instance, uint64_t native_surface);

  bool is_supported_by(const Adapter& adapter) const;
  SurfaceCapabilities capabilities(const Adapter& adapter) const;

  /// Waits for the device, then replaces the swapchain. Drop acquired textures first.
  std::expected<void, std::string> configure(const Device& device, const SurfaceConfig& config);

  /// A hidden window costs nothing: `acquire` answers `Occluded` at once.
  void set_visible(bool visible);

  /// The texture of the next frame. The surface's thread acquires it right after each present;
  /// only a new swapchain's first frame, or one after a present that failed, asks here, and
  /// answers `Timeout` at once when no image is free. Waits for the present on its way, if any
  /// (`presenting` tells without waiting), and until the frame before the last has completed, for
  /// a second at most, which it has once that present has been made. A frame that was not
  /// presented comes back.
  SurfaceFrame acquire();

  /// Shows the acquired texture once the work submitted so far is done. Where the device can say
  /// so, tells the display that only `changed` differs from the frame presented before; the texture
  /// must hold the whole frame all the same. The present is made on the surface's own thread, and
  /// this answers at once: `Lost` when the device is, else `Good`. What the display made of it
  /// `settle_present` tells.
  SurfaceStatus present(std::span<const Region> changed = {});
  /// Waits until the last frame handed to `present` has been presented, and answers its status
  /// once; none when no frame was presented since the last answer. `acquire` and `configure` wait
  /// as well, keeping the status for this.
  std::optional<SurfaceStatus> settle_present();
  /// Whether a frame handed to `present` is still on its way to the display. Does not wait. While
  /// one is, `when_made` runs once it has been presented, on the surface's thread: from then on,
  /// `acquire`, `configure` and `settle_present` wait for no present.
  bool presenting(std::function<void()> when_made = {}) const;
};

}  // namespace weft::gpu
