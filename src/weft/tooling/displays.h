#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/app/window_options.h"

namespace weft::tooling {

struct VirtualDisplay {
  Rect frame;  ///< In desktop points.
  float scale = 1;
  std::uint32_t id = 1;
  bool primary = false;
};

/// The displays of a run that has no real ones, so that windows land in the same places everywhere.
struct VirtualDesktop {
  struct Placement {
    std::uint32_t display = 0;
    Rect frame;
  };

  const VirtualDisplay& primary() const;
  const VirtualDisplay& display_at(app::PixelPoint position) const;
  Point to_points(app::PixelPoint position) const;
  /// Without a position, a window opens in the middle of the primary display.
  Point open_at(std::optional<app::PixelPoint> position, Size size) const;
  Placement place(const app::PlaceRequest& request, Size size) const;
  /// As an application's builder of windows sees them, in order: named "headless", their points
  /// scaled to pixels and rounded.
  std::vector<app::Display> displays() const;

  std::vector<VirtualDisplay> screens;  ///< Never empty.
  std::optional<Point> pointer;
};

}  // namespace weft::tooling
