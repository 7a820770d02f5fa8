#pragma once

// Small values that say how an element is placed and looks.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "weft/core/color.h"
#include "weft/core/geometry.h"

namespace weft::el {

enum class Align : std::uint8_t { Start, Center, End };
enum class Side : std::uint8_t { Above, Below, Left, Right };
/// Where an ellipsis replaces what does not fit.
enum class ElideAt : std::uint8_t { End, Middle, Start };

struct Shadow {
  float x = 0;
  float y = 0;
  float blur = 0;
  float spread = 0;
  Color color{};
  bool inset = false;

  bool operator==(const Shadow&) const = default;
};

/// A line outside the border box; a negative offset draws it inside.
struct Outline {
  Color color{};
  float width = 0;
  float offset = 0;

  bool operator==(const Outline&) const = default;
};

struct GradientStop {
  float position = 0;
  Color color{};

  bool operator==(const GradientStop&) const = default;
};

/// A place in the paint order that the renderer leaves to a custom effect.
struct EffectSlot {
  /// How far the effect may reach past the element.
  float amount = 0;
  std::array<float, 4> params{};
  bool reads_backdrop = false;
  std::uint32_t id = 0;

  bool operator==(const EffectSlot&) const = default;
};

enum class ScrollAxis : std::uint8_t { Vertical, Horizontal, Both };

struct ScrollSpec {
  ScrollAxis axis = ScrollAxis::Vertical;
  bool stick_to_bottom = false;
  /// Holds the first visible row in place across commits.
  bool anchoring = false;
  float edge_fade = 0;
  /// The room a reveal leaves around its target.
  float reveal_margin = 0;

  bool scrolls_x() const { return axis != ScrollAxis::Vertical; }
  bool scrolls_y() const { return axis != ScrollAxis::Horizontal; }
  bool operator==(const ScrollSpec&) const = default;
};

struct Sticky {
  enum class Edge : std::uint8_t { Top, Bottom, Left };

  Edge edge = Edge::Top;
  float distance = 0;
  /// The element's far edge, not its near one, rests at the distance.
  bool far_edge = false;
  std::vector<Shadow> stuck_shadows{};

  bool operator==(const Sticky&) const = default;
};

/// Places an overlay beside an earlier element.
struct Anchor {
  /// The other element's own key.
  std::string key{};
  float gap = 0;
  Side side = Side::Below;
  Align align = Align::Start;
  /// An overlay that fits on neither side is limited to the larger one.
  bool fit = false;

  bool is_vertical() const { return side == Side::Above || side == Side::Below; }
  bool operator==(const Anchor&) const = default;
};

}  // namespace weft::el
