#pragma once

#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"
#include "weft_motion/spring.h"

namespace weft_motion {

enum class RevealEdge : std::uint8_t { Right, Left, Bottom, Top };

/// Clips a node from one edge while it is not fully present.
struct Reveal {
  RevealEdge edge = RevealEdge::Right;
  float feather = 0;  ///< soft width of the clipped edge, in points

  bool operator==(const Reveal&) const = default;
};

/// How a node looks at the absent end of a transition. The default changes nothing.
struct Pose {
  float opacity = 1;                       ///< an exit always ends at 0
  float scale = 1;                         ///< kept within 0.9 (0.5 with `deep_scale`) and 1.1
  weft::Vec2 scale_anchor = {0.5f, 0.5f};  ///< in fractions of the node's size
  weft::Vec2 translate = {};               ///< in points
  weft::Vec2 translate_fraction = {};      ///< in fractions of the node's size
  float blur = 0;                          ///< at most 4 points; ignored when the pose translates
  float level = 1;                         ///< blended and handed to paint
  std::optional<Reveal> reveal = {};
  bool deep_scale = false;

  bool operator==(const Pose&) const = default;
};

/// How a node comes onto the screen and goes off it.
struct Transition {
  Spring enter_spring = {};
  Spring exit_spring = {};
  Pose enter_pose = {};
  Pose exit_pose = {};
  /// Clears `Presented::interactive` while the node leaves.
  bool inert_while_leaving = true;

  bool operator==(const Transition&) const = default;
};

}  // namespace weft_motion
