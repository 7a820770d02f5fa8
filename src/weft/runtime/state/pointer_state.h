#pragma once

#include <cstddef>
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
  /// The pointer has not moved since its last press.
  bool stationary = false;

  /// The element that a press would act on.
  KeyPath hovered;
  /// Layout is carrying content under a still pointer, so hover stays where it was.
  bool hover_held = false;
  /// The element that layout brought under the pointer while the pointer stayed still, and when
  /// it came to rest there, on the timeline's clock. It shows no hover until the pointer moves and
  /// takes no press for a second, so that a click meant for what was there doesn't land on it.
  KeyPath arrived;
  double arrived_at = 0;
  /// The innermost element under the pointer where the pointer itself last moved, taking input or
  /// not. What takes input there later, as a button that the click before enables, was aimed at
  /// and has not arrived.
  KeyPath aimed;
  std::vector<Orphan> orphan_hover_handlers;

  /// The element that holds the pointer until the release.
  KeyPath press_key;
  /// The link of that element's text on which the press began.
  std::optional<std::size_t> pressed_link;
  /// Releasing now would press the element.
  bool still_over = false;
  /// A viewport around the element scrolled, so this press can no longer be a click.
  bool scrolled_during_press = false;

  /// The element under a held secondary button.
  KeyPath secondary_key;

  bool engaged() const { return position || press_key || secondary_key; }
};

}  // namespace weft::runtime
