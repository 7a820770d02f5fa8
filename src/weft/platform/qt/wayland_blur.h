#pragma once

#include <memory>
#include <span>

#include "weft/core/geometry.h"

struct wl_display;
struct wl_interface;
struct wl_surface;

namespace weft::platform::qt {

/// The interfaces of the blur that KDE's compositor offers Wayland clients, written out by hand:
/// a manager that makes a blur for a surface, and the blur, which takes a region.
extern const ::wl_interface weft_kde_blur_manager_interface;
extern const ::wl_interface weft_kde_blur_interface;

/// Has a Wayland compositor blur what lies behind some regions of a window's surface, where it
/// offers that. The regions are the surface's state, so a change of them appears with the next
/// frame that the surface commits. On a queue of our own, as no event ever comes. Main thread only.
class WaylandBlur {
 public:
  /// None where the compositor on `display` offers no blur.
  static std::unique_ptr<WaylandBlur> open(wl_display* display);
  /// Whether the compositor of the toolkit's Wayland connection offers blur; asked once.
  static bool offered();
  virtual ~WaylandBlur() = default;

  /// Blurs behind `rows` of `surface`, in its points, from its next commit on; behind nothing
  /// when there are none. A new surface takes the place of the one before.
  virtual void set(wl_surface* surface, std::span<const Rect> rows) = 0;
  /// The surface is going: its blur goes with it.
  virtual void forget() = 0;
};

}  // namespace weft::platform::qt
