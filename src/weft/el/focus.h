#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "weft/el/handlers.h"
#include "weft/el/look.h"

namespace weft::el {

/// The part of an element that concerns the keyboard.
struct FocusSpec {
  KeyHandler on_key;
  KeyUpHandler on_key_up;
  PhysicalKeyHandler on_physical_key;
  /// Arrow and page keys, as signed steps.
  Handler<void(int, Tx&)> on_step;
  /// Home (false) and End (true).
  FlagHandler on_edge;

  /// The key of the element that gets the focus when this one goes away with it.
  std::optional<std::string> return_key;
  std::optional<Outline> ring;
  std::optional<Color> highlight;
  std::int32_t tab_index = 0;

  bool focusable = false;
  /// A press on the element, or inside it, leaves the focus where it is: the element takes it
  /// only by the keyboard.
  bool preserve_on_press = false;
  /// A press inside keeps the text selection as well as the focus.
  bool keep_selection = false;
  bool group = false;
  bool selected = false;
  bool follows = false;
  bool no_ring = false;
  bool default_button = false;
  /// The keyboard starts here when the window opens.
  bool starts = false;

  bool operator==(const FocusSpec&) const = default;
};

}  // namespace weft::el
