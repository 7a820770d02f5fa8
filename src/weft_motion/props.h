#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace weft_motion {

/// The identity of a node, stable across commits. The commit hands them out; 0 is never live.
enum class NodeId : std::uint64_t { None = 0 };

/// One animated property of a node.
enum class PropId : std::uint16_t {
  // The scene's own properties, which it folds into a node's presented record.
  Opacity = 0,
  Frame = 1,
  Offset = 2,
  Scale = 3,
  Rotation = 4,
  Blur = 5,
  Radius = 6,
  Fill = 7,
  Mask = 8,
  Scroll = 9,
  Presence = 10,
  Travel = 11,

  // Paint channels, which the scene only stores. Runs of them are reached through `nth`.
  FillColor = 64,
  BorderColor = 65,
  TextColor = 66,
  HoverColor = 67,
  PressColor = 68,
  ShadowColor = 69,  ///< the first of four
  Hover = 73,
  Press = 74,
  GradientColor = 75,  ///< the first of two
  OutlineColor = 77,
  BorderBottomColor = 78,
  PressScale = 79,
  RadialColor = 80,  ///< the first of eight
  IconTurn = 88,
  Zoom = 89,
  Shadow = 90,  ///< the first of four
  GroupRest = 94,
};

inline constexpr std::size_t scene_prop_count = 12;

constexpr bool is_scene_prop(PropId prop) {
  return static_cast<std::size_t>(prop) < scene_prop_count;
}

/// A channel within a run: `nth(PropId::ShadowColor, 2)`.
constexpr PropId nth(PropId first, std::size_t index) {
  return static_cast<PropId>(static_cast<std::size_t>(first) + index);
}

/// The name that traces show: "opacity", "fill-color", or "custom".
std::string_view prop_name(PropId prop);

/// What a track's lanes measure. That decides when its motions count as over and what reduced
/// motion does to them, and is fixed when the track is created.
enum class SettleClass : std::uint8_t {
  Position = 0,  ///< frames and offsets; snaps under reduced motion
  Scale = 1,     ///< factors and travel progress; snaps
  Angle = 2,     ///< snaps
  Opacity = 3,   ///< becomes a short tween
  Blur = 4,      ///< snaps
  Color = 5,     ///< becomes a short tween
  Radius = 6,    ///< snaps
  Presence = 7,  ///< becomes a short tween
  Scroll = 8,    ///< keeps its curve
  Other = 9,     ///< keeps its curve
};

/// A set of the visual aspects that a motion changes, from the bits of `motion_kind`.
using MotionKinds = std::uint8_t;

namespace motion_kind {
inline constexpr MotionKinds position = 0x01;
inline constexpr MotionKinds size = 0x02;
inline constexpr MotionKinds opacity = 0x04;
inline constexpr MotionKinds radius = 0x08;
inline constexpr MotionKinds raster = 0x10;
inline constexpr MotionKinds mask = 0x20;
inline constexpr MotionKinds color = 0x40;
}  // namespace motion_kind

MotionKinds motion_kinds(PropId prop);

}  // namespace weft_motion
