#pragma once

#include <optional>
#include <string_view>

#include "weft/core/geometry.h"
#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

/// A stretch of a viewport's content along one axis, in points from the content's start.
struct Stretch {
  double start = 0;
  double length = 0;

  /// With room before it for the headers that would cover it.
  Stretch below_cover(double cover) const { return {start - cover, length + cover}; }
};

/// A viewport along one axis.
struct RevealView {
  double offset = 0;
  double extent = 0;
  /// The largest offset.
  double end = 0;
  /// Gives way when the target leaves no room for it.
  double margin = 0;

  /// The nearest offset that shows the target, or the one that centres it.
  double offset_showing(Stretch target, bool center = false) const;
};

struct RevealTarget {
  NodeIndex node = 0;
  /// In the coordinates of `Node::rect`.
  Rect rect{};
  /// It is a part of the node's text, not the node.
  bool highlight = false;
};

struct RevealTargetsNeeds {
  const NodeTree& tree_;
  const PaintRecords& records_;
  const TextLinks& links_;
};

/// Finds what a reveal means among the mounted elements.
class RevealTargets : RevealTargetsNeeds {
 public:
  explicit RevealTargets(RevealTargetsNeeds needs) : RevealTargetsNeeds(needs) {}

  std::optional<RevealTarget> find(const el::ScrollReveal& request) const;
  /// How far stuck headers covered the top of the viewport in the last paint, in drawn points.
  /// Nothing when the target is itself stuck and in full view.
  std::optional<float> stuck_cover(NodeIndex viewport, std::optional<NodeIndex> target) const;

 private:
  bool sticks_vertically(NodeIndex index, NodeIndex painted) const;
};

}  // namespace weft::runtime
