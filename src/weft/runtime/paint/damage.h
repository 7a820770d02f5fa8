#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "weft/display/clip.h"
#include "weft/display/instance.h"

namespace weft::runtime {

/// Where a frame's pixels may differ from those of the frame shown before it, in the window's
/// device pixels.
struct Damage {
  /// Whole pixels within the window, `max_regions` at most. They may overlap.
  std::vector<display::Bounds> regions;
  /// The whole window: most of it changed, or what changed can't be bounded.
  bool whole = false;

  static constexpr size_t max_regions = 4;
  /// Beyond this share of the window, drawing it all costs little more than drawing the parts.
  static constexpr float most_of_window = 0.5f;

  static Damage all() { return {.whole = true}; }
  bool none() const { return !whole && regions.empty(); }
};

/// Compares the instance list about to be drawn with the one last shown. Each record that changed,
/// came or went damages what it covered and what it covers, as the layers around it show that:
/// spread by their blur, within their clip, and the whole layer where it is turned. An effect slot
/// or a backdrop blur in either list reads what lies beneath it, so any change there is whole.
Damage find_damage(std::span<const display::Instance> shown,
                   std::span<const display::Instance> next, const display::Bounds& window);

}  // namespace weft::runtime
