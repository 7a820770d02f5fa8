#pragma once

#include <optional>
#include <span>

#include "weft/app/window_options.h"
#include "weft/runtime/inspect/element_info.h"
#include "weft/tooling/record/image.h"

namespace weft::tooling {

/// The three window buttons that some desktops put over a window's content.
struct TrafficLights {
  /// None for a window that leaves its title bar to the desktop.
  static std::optional<TrafficLights> of(const app::Chrome& chrome);

  Rect light(int index) const { return {origin.x + 23 * index, origin.y, 14, 14}; }
  /// The width that the content keeps free for them.
  float titlebar_inset() const { return light(2).right(); }
  Rect box() const { return light(0).united(light(2)).outset(4); }

  void paint(Image& frame, float scale) const;
  /// A line for each text or control that lies under them, and one with the count.
  std::string report(std::span<const runtime::ElementInfo> elements) const;

  Point origin{7, 6};
};

}  // namespace weft::tooling
