#pragma once

#include <bit>
#include <cstdint>
#include <optional>

#include "weft_motion/props.h"
#include "weft_motion/value.h"

namespace weft_motion {

enum class Phase : std::uint8_t { Entering, Present, Leaving };

/// The clip of a presented node, in points.
struct Mask {
  weft::Edges insets;    ///< how far each edge is clipped inwards
  weft::Edges feathers;  ///< the soft width of each clipped edge

  /// As `*this == Mask{}`, without a branch for each edge.
  bool is_none() const {
    const auto magnitude = [](float value) { return std::bit_cast<std::uint32_t>(value) << 1; };
    return (magnitude(insets.left) | magnitude(insets.top) | magnitude(insets.right) |
            magnitude(insets.bottom) | magnitude(feathers.left) | magnitude(feathers.top) |
            magnitude(feathers.right) | magnitude(feathers.bottom)) == 0;
  }

  bool operator==(const Mask&) const = default;
};

/// The geometry and paint values a node is drawn with. Positions are world points; `origin` and
/// `size` are snapped to 1/64 of a device pixel.
struct Presented {
  // The low bits of `flags`.
  static constexpr std::uint32_t changed_itself = 0x01;
  static constexpr std::uint32_t parent_changed = 0x02;
  static constexpr std::uint32_t masked = 0x08;
  static constexpr std::uint32_t blurred = 0x10;

  NodeId id = NodeId::None;
  std::optional<NodeId> parent;
  Vec2 origin = {};  ///< with the offset and the presence translation
  Vec2 size = {};
  Vec2 anchor = {};  ///< the point that scaling keeps fixed
  Corners radius = {};
  Color fill = {};
  Mask mask;
  float opacity = 1;
  float scale = 1;
  float rotation = 0;  ///< radians
  float blur = 0;
  float level = 1;
  /// The bits above, then a byte each for `own_motion` and `inherited_motion`.
  std::uint32_t flags = 0;
  Phase phase = Phase::Present;
  /// False while a node whose transition asks for it leaves.
  bool interactive = true;

  Rect rect() const { return {origin.x, origin.y, size.x, size.y}; }
  MotionKinds own_motion() const { return static_cast<MotionKinds>(flags >> 8); }
  MotionKinds inherited_motion() const { return static_cast<MotionKinds>(flags >> 16); }
};

/// That a motion was asked for, as the trace records it.
struct MotionIntent {
  NodeId node = NodeId::None;
  MotionKinds kinds = 0;
  float seconds = 0;  ///< its nominal duration
};

}  // namespace weft_motion
