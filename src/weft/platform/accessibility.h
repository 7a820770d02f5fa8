#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "weft/core/geometry.h"

// What assistive technology is told of a window's elements, and what it may ask of them.
namespace weft::platform::access {

/// What assistive technology can do to an element.
enum class Action : std::uint8_t {
  /// As a click would.
  Press,
  /// Gives it the keyboard.
  Focus,
};

/// One element. Its path names it for as long as it stays in the tree.
struct Node {
  std::string path{};
  /// A position in the same tree; none for the root.
  std::optional<std::size_t> parent{};
  /// The element's role, as "button" or "group".
  std::string role{};
  /// Its accessible label, or the text it shows; never a secret.
  std::string name{};
  /// Its help text.
  std::string description{};
  /// Where it is shown, in window points.
  Rect frame{};
  bool focusable = false;
  bool focused = false;
  /// It takes no input now.
  bool disabled = false;
  /// Something happens when it is pressed.
  bool pressable = false;
  bool selected = false;
  /// None where it neither opens nor closes.
  std::optional<bool> expanded{};
  std::optional<std::uint32_t> level{};

  bool operator==(const Node&) const = default;
};

/// A window's elements, each after its parent; the first is the root.
struct Tree {
  std::vector<Node> nodes{};

  bool operator==(const Tree&) const = default;
};

}  // namespace weft::platform::access
