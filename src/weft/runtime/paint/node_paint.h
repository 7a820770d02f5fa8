#pragma once

// What the steps of the paint walk hand each other. Lengths are device pixels unless they say
// otherwise; inside a turned layer they are those of the upright layer.

#include "weft/runtime/paint/clip_state.h"
#include "weft/runtime/paint/pixel_snap.h"
#include "weft/runtime/state/channels.h"
#include "weft/runtime/tree/node.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/presented.h"

namespace weft::runtime {

/// Anything fainter is neither drawn nor hit.
inline constexpr float kInvisible = 0.001f;
/// A colour with less alpha makes no instance.
inline constexpr float kFaintestAlpha = 0.0005f;

/// From the motion scene's world to the window, both in points.
struct WorldMapping {
  /// Taken off first, so that the far end of a long list keeps its precision.
  Vec2 scroll{};
  float scale = 1;
  Vec2 shift{};

  Point to_window(Point world) const { return (world - scroll) * scale + shift; }
  Rect to_window(const Rect& world) const {
    return Rect::at(to_window(world.origin()), world.size() * scale);
  }
  /// Leaves the world point `pivot` where it is.
  void scale_about(Point pivot, float factor) {
    shift += (pivot - scroll) * (scale * (1 - factor));
    scale *= factor;
  }
};

/// Where a node's children are placed and what they are seen through.
struct Surroundings {
  WorldMapping mapping;
  LayerSnap layer_snap;
  ScaleMotion scale_motion = ScaleMotion::Exact;
  /// One more than the index of the enclosing `Turn`; 0 when upright.
  std::uint32_t turn = 0;
  /// How far the enclosing row is hovered.
  float hover = 0;
  /// The product of all opacities above, and the share of it that no open layer applies.
  float opacity = 1;
  float alpha = 1;
  /// The largest blur above, in points.
  float blur = 0;

  /// All clips above, whether a layer applies them or not.
  Bounds shown = display::unbounded;
  /// What lies outside cannot reach the screen.
  Bounds cull = display::unbounded;
  /// False inside a cached layer whose picture is reused.
  bool draws = true;
};

/// The soft edges around a node's children.
struct FadeSet {
  Fades all;
  /// Without those of the nearest viewports, which spare the elements that stick to their edges.
  Fades for_stuck;

  void add(const Fades& fades) {
    all.add(fades);
    for_stuck.add(fades);
  }
};

/// One node on its way through the walk.
struct NodePaint {
  NodeIndex index;
  const Node& node;
  const weft_motion::Presented& presented;
  Channels channels;
  /// Starts as the parent's, and takes on the node's own part step by step.
  Surroundings around;
  /// What the node's next instances are clipped by. Owned by the walk.
  const ClipState* clip = nullptr;

  /// In window points, before it is put on pixels.
  Rect exact{};
  Rect box{};
  /// Device pixels for each point of the element, its scale included.
  float scale = 1;
  /// The element's own opacity.
  float opacity = 1;
  /// The point that it turns about, and that it shrinks towards while pressed.
  Point pivot{};
  float press_scale = 1;
  /// How far it is from where it would be if it did not stick, in points.
  float stuck = 0;
  /// Radians that a loop adds to its icon.
  float spin = 0;
  /// How much of its shape is traced.
  float traced = 1;
  /// The product of the opacities without that of its loop.
  float steady_opacity = 1;
  bool in_view = false;
  /// Looked up once: an absent part reads as the shared defaults, behind a guard on each read.
  const el::VisualCold* cold_part = &*node.visual.cold;

  const el::VisualCold& cold() const { return *cold_part; }
  float zoom() const { return around.mapping.scale; }
  bool turned() const { return std::abs(presented.rotation) > 1e-6f; }
  bool visible() const { return around.opacity > kInvisible; }
  /// Negative for continuous corners.
  Corners radii() const {
    return presented.radius * (node.visual.continuous_corners ? -scale : scale);
  }
};

}  // namespace weft::runtime
