#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "weft/runtime/paint/node_paint.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

class RowPlacer;
struct PaintOptions;
struct ScrollState;

struct NodePlacerNeeds {
  const WindowEnv& env_;
  const PaintOptions& options_;
  const Timeline& timeline_;
  const NodeTree& tree_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  const ScrollHolds& holds_;
  const RowPlacer& rows_;
  ScrollModel& scroll_;
  Flights& flights_;
  PaintRecords& records_;
};

/// Works out where a node is drawn in this frame, how large and how opaque.
class NodePlacer : NodePlacerNeeds {
 public:
  explicit NodePlacer(NodePlacerNeeds needs) : NodePlacerNeeds(needs) {}

  void begin_paint();
  /// Fills in the node's place and opacity. Its ancestors have been placed.
  void place(NodePaint& paint, bool flying);
  /// `place` for a node that nothing scales, turns, anchors, sticks, shifts or loops, and that is
  /// not animated: nearly every node. Any other is left as it was, with false.
  bool place_plainly(NodePaint& paint);

  /// Where a node lies that is plain, has none of the rarer visual parts and is out of sight.
  struct Unseen {
    /// On device pixels.
    display::Bounds box;
    /// Its own.
    float opacity = 1;
    /// How far it, or the row around it, is hovered.
    float hover = 0;
  };
  /// Nothing for any other node, which must be placed.
  std::optional<Unseen> place_unseen(NodeIndex index, const Node& node,
                                     const weft_motion::Presented& presented,
                                     const Surroundings& around);
  /// Moves the node's surroundings on to where its children are. Answers the fades at the edges of
  /// a viewport.
  Fades enter(NodePaint& paint);
  /// Whether a child is partly transparent.
  bool has_translucent_child(const NodePaint& paint) const;

 private:
  /// The latest change of a node's own scale.
  struct ScaleChange {
    float scale = 1;
    /// The scale at which it stood still before.
    float rested = 1;
    double changed_at = 0;
    std::uint32_t used = 0;
  };

  /// Whether the node's group opacity is still on its way back to rest.
  bool returns_to_rest(const Node& node) const;
  /// Whether `place` would do no more than put the presented box where the surroundings map it.
  bool is_plain(NodeIndex index, const Node& node, const weft_motion::Presented& presented,
                bool moves) const;
  void apply_opacity(NodePaint& paint) const;
  void apply_loop(NodePaint& paint) const;
  void keep_loop_running(const NodePaint& paint);
  void follow_anchor(NodePaint& paint) const;
  void stick(NodePaint& paint, const el::Sticky& sticky, const Rect& world) const;
  std::optional<Rect> room_to_stick(NodeIndex index, NodeIndex viewport, bool held) const;
  void apply_scale(NodePaint& paint, const Rect& world);
  /// Puts the node's world box on the window, as its surroundings map it.
  void locate(NodePaint& paint, const Rect& world);
  void ease_scale(NodePaint& paint, float scale, Point pivot, Size size);
  float reach(const NodePaint& paint) const;
  Bounds snap(const NodePaint& paint, const Bounds& exact);
  Fades scroll(NodePaint& paint, ScrollState& state);

  Glides glides_;
  NodeMap<ScaleChange> scale_changes_;
  std::uint32_t frame_ = 0;
  bool any_sticky_ = false;
  /// `NodePaint::exact` by node index, kept while anything is sticky.
  std::vector<Rect> exact_boxes_;
};

}  // namespace weft::runtime
