#pragma once

// The values that pointer, scroll and selection handlers receive. Lengths are in points; "local"
// means the element's own unscaled frame.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/keys.h"

namespace weft::el {

struct Button {
  enum Kind : std::uint16_t { Primary, Secondary, Middle, Back, Forward, Other };

  Kind kind = Primary;
  /// The platform's number of an `Other` button.
  std::uint16_t number = 0;

  bool operator==(const Button&) const = default;
};

/// Bits naming the buttons, beyond the primary one, that may start a drag.
namespace extra_button {
inline constexpr std::uint8_t middle = 1, back = 2, forward = 4, other = 8;
}

enum class Phase : std::uint8_t { Down, Move, Up };
std::string_view to_string(Phase phase);

struct PointerEvent {
  Vec2 local{};
  Vec2 window{};

  bool operator==(const PointerEvent&) const = default;
};

struct Drag {
  Button button{};
  Vec2 local{};
  /// The element's size when it was pressed.
  Size size{};
  /// The local point of the press.
  Vec2 start{};
  /// The pointer's travel since the press, in window points.
  Vec2 delta{};
  /// The handler's own: what it stores here comes back with the drag's later events.
  float carry = 0;
  std::uint32_t count = 1;
  Phase phase = Phase::Down;
  /// Set on an `Up` that ends the drag without a drop.
  bool cancelled = false;
};

enum class GesturePhase : std::uint8_t { Began, Changed, Ended };

struct Wheel {
  Vec2 delta{};
  Vec2 point{};
  GesturePhase phase = GesturePhase::Changed;
  Modifiers modifiers{};
  /// The event continues a gesture that is already under way.
  bool continued = false;
  /// The device reports pixels, not notches.
  bool precise = false;
};

/// One step of a pinch or a two-finger rotation.
struct Gesture {
  float value = 0;
  Vec2 point{};
  GesturePhase phase = GesturePhase::Changed;
};

struct ScrollPos {
  Vec2 offset{};
  Vec2 max{};

  bool operator==(const ScrollPos&) const = default;
};

/// The selected part of one element's text.
struct SelectedText {
  /// The element's key path, relative to the handler's element when there is one.
  std::string key{};
  /// What copying gives: the source text behind the range, without its uncopied parts.
  std::string text{};
  std::optional<std::string> element_key{};
  std::size_t start = 0;
  std::size_t end = 0;
  /// The byte length of the element's whole text.
  std::size_t length = 0;
  bool whole = false;

  bool operator==(const SelectedText&) const = default;
};

struct TextSelection {
  std::vector<SelectedText> pieces{};
  std::string text{};
  bool backward = false;

  bool operator==(const TextSelection&) const = default;
};

struct SelectionChange {
  /// Null when the selection no longer touches the listener.
  std::shared_ptr<const TextSelection> selection{};
  bool had_previous = false;
  bool dragging = false;
};

}  // namespace weft::el
