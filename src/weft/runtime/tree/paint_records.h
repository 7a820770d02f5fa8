#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/tree/material_draw.h"
#include "weft/runtime/tree/node_index.h"
#include "weft/runtime/tree/node_remap.h"

namespace weft::runtime {

class NodeTree;

inline constexpr Rect kUnboundedClip = Rect::from_edges(-1e6f, -1e6f, 1e6f, 1e6f);

/// How a subtree is rasterised while its scale changes. A child's kind is never below its parent's.
enum class ScaleMotion : std::uint8_t { Exact, Stepped, Unscaled };

/// The scale at which content drawn at `scale` is rasterised.
float raster_scale(ScaleMotion motion, float scale);

/// What a node was painted under, its own contribution included.
struct Inh {
  float opacity = 1;
  float scale = 1;
  float blur = 0;
  /// In device pixels of the layer that the node paints in.
  Rect clip = kUnboundedClip;
  /// The widths of the clip's soft edges.
  Edges fades{};
  /// How far the viewports around the node have scrolled it, in points.
  Vec2 scroll{};
  /// The same for its children, whose point p in the motion scene is drawn at the window point
  /// (p − `content_scroll`) · `scale` + `shift`.
  Vec2 content_scroll{};
  Vec2 shift{};
  /// One more than the index of the enclosing `Turn`; 0 when upright.
  std::uint32_t turn = 0;
  ScaleMotion scale_motion = ScaleMotion::Exact;
  /// The spring track node that moves what the node draws: its own, or its parent's.
  std::uint32_t spring_id = 0;
};

/// A rotated layer, composed with those around it. In device pixels.
struct Turn {
  Rect rect{};
  /// The clip around the layer, on screen.
  Rect clip = kUnboundedClip;
  /// (x, y) lands on (a·x + b·y, c·x + d·y) + translation.
  float a = 1, b = 0, c = 0, d = 1;
  Vec2 translation{};
  Point pivot{};
  float angle = 0;

  Point to_screen(Point point) const;
  Point from_screen(Point point) const;
  /// The upright box around a rectangle of the layer, on screen.
  Rect bbox(const Rect& rect) const;
};

/// Where a node takes the pointer, in window points; inside a turned layer, before the turn.
struct HitTarget {
  NodeId id = NodeId::None;
  Rect rect{};
};

/// Where a node shows help or takes drops. Hit targets from `first_hit` on are not below it.
struct CoveredTarget {
  NodeId id = NodeId::None;
  Rect rect{};
  std::size_t first_hit = 0;
};

/// Where the last paint that drew a viewport showed its content.
struct PaintedScroll {
  /// On whole device pixels, with the slack of a pinned viewport; 0 on an axis that does not
  /// scroll. In points.
  Vec2 offset{};
  /// The viewport sticks to its bottom, and the paint showed the end of its content.
  bool stuck = false;
};

/// What the last paint found out about the nodes. The painter writes it; input reads it, so that
/// what is hit is what was drawn. Between a commit and the next paint, the commits and prunings
/// since hand on where the painted nodes went.
struct PaintRecords {
  // By the node indices of the tree that was painted.
  /// The ids of the nodes that the paint visited; another node's, from an earlier paint, at the
  /// place of one that it skipped.
  std::vector<NodeId> ids;
  /// The drawn boxes in window points; all zero for a node that was skipped.
  std::vector<Rect> boxes;
  /// The boxes before the turn; filled only when there are `turns`.
  std::vector<Rect> unturned_boxes;
  std::vector<float> scales;
  /// Whether the node passed culling.
  std::vector<std::uint8_t> in_view;
  std::vector<Inh> inherited;
  /// Filled only when some node is sticky.
  std::vector<float> sticky_shifts;

  std::vector<Turn> turns;

  // In paint order, topmost last.
  std::vector<HitTarget> hits;
  std::vector<CoveredTarget> help_targets;
  std::vector<CoveredTarget> drop_targets;
  /// The screen boxes of the nodes that stop the pointer without handling it.
  std::vector<Rect> covering;
  std::vector<MaterialDraw> materials;

  /// How many glyphs the frame shows, those in reused layers included.
  std::size_t glyph_count = 0;

  // Why the picture wants further frames.
  bool loops_active = false;
  bool scale_settling = false;
  /// A shown video goes on playing, or changed since the last paint.
  bool video_playing = false;
  /// The shown videos' identities and generations, folded; and the last paint's.
  std::uint64_t video_hash = 0;
  std::uint64_t shown_video_hash = 0;
  /// When the first visible loop that has a delay starts, on the motion clock.
  std::optional<double> next_loop_start;

  /// By the viewport's id. Kept from paint to paint, while the viewport keeps its scroll state and
  /// is not concealed.
  NodeMap<PaintedScroll> scrolls;
  /// Nothing painted reads as no offset.
  PaintedScroll painted_scroll(NodeId viewport) const {
    const PaintedScroll* painted = lookup(scrolls, viewport);
    return painted ? *painted : PaintedScroll{};
  }

  /// From the painted tree to the committed one.
  NodeRemap since_paint{};
  /// Whether a commit or a pruning came since the paint.
  bool moved = false;

  /// Starts the records of a paint of this tree.
  void begin_paint(const NodeTree& tree);
  /// Takes in where a commit or a pruning of the committed tree moved its nodes.
  void follow(const NodeRemap& remap);

  /// Whether this very tree was painted.
  bool current(const NodeTree& tree) const { return !moved && since_paint.leads_to(tree); }
  /// Whether the per-node lists fit the tree: it is current, or its nodes kept their indices.
  bool describes(const NodeTree& tree) const {
    return since_paint.leads_to(tree) && since_paint.keeps_indices();
  }

  /// Where the node had its index when it was painted, if it was.
  std::optional<NodeIndex> painted_index(const NodeTree& tree, NodeIndex index) const;
  /// The drawn box, if the node has one with any extent.
  std::optional<Rect> drawn_box(const NodeTree& tree, NodeIndex index) const;
  /// The drawn box, or else the layout box.
  Rect box_of(const NodeTree& tree, NodeIndex index) const;
  /// The drawn scale, at least 0.0001; 1 for a node that was not painted.
  float scale_of(const NodeTree& tree, NodeIndex index) const;
  /// The enclosing turned layer, or null.
  const Turn* turn_of(const NodeTree& tree, NodeIndex index) const;
  /// Whether the point lies in the node's drawn box and inside its clip, both tested upright in
  /// its turned layer if it is in one; nothing when the last paint drew no record of it.
  std::optional<bool> drawn_contains(const NodeTree& tree, NodeIndex index, Point point,
                                     float pixel_scale) const;
  /// The node's clip on screen, in device pixels.
  Rect screen_clip_of(const NodeTree& tree, NodeIndex index) const;
  /// A window point in the node's own upright, unscaled frame.
  Point local_point(const NodeTree& tree, NodeIndex index, Point point, float pixel_scale) const;
};

}  // namespace weft::runtime
