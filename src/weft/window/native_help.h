#pragma once

#include <span>
#include <string>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/platform/window.h"
#include "weft/runtime/state/help_tip.h"

namespace weft::window {

/// Keeps the desktop's own tooltips on a window in step with the help regions that each frame's
/// paint finds, touching only those that changed. For a desktop that has them
/// (`Capabilities::native_tooltips`); the others get drawn help instead.
class NativeHelp {
 public:
  /// `scale` is the window's pixels per point, to whose grid the regions are snapped.
  void sync(platform::Window& window, std::span<const runtime::HelpTip> wanted, float scale);
  /// Takes every tooltip down, as when the window goes.
  void clear(platform::Window& window);

  /// As registered.
  struct Region {
    std::string text;
    Rect box;
    platform::TooltipTag tag = 0;
  };
  const std::vector<Region>& regions() const { return regions_; }

 private:
  std::vector<Region> regions_;
};

}  // namespace weft::window
