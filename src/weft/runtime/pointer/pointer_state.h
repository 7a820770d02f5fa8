#pragma once

#include <optional>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/el/handlers.h"
#include "weft/runtime/tree/key_path.h"

namespace weft::runtime {

/// What the rest of the runtime may know of the pointer. Empty paths name nothing.
struct PointerState {
  /// The hover handler of an element that left while hovered, kept for its last report.
  struct Orphan {
    KeyPath path;
    el::FlagHandler on_hover_change;
  };

  /// In window points; absent while the pointer is outside.
  std::optional<Point> position;
  KeyPath hovered;
  /// Layout is carrying content under a still pointer, so hover stays where it was.
  bool hover_held = false;
  /// The element that holds the pointer until the release.
  KeyPath press_key;
  KeyPath secondary_key;
  std::vector<Orphan> orphan_hover_handlers;

  bool engaged() const { return position || press_key || secondary_key; }
};

}  // namespace weft::runtime
