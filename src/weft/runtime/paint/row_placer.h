#pragma once

#include <optional>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct Stack;

/// How a growth stack displaces one of its nodes from its layout box, in points.
struct RowPlace {
  float offset = 0;
  /// For a row that is not simply at its laid-out height: the height it shows.
  std::optional<float> extent;
  /// How far the row's content is drawn above its place.
  float lift = 0;
  /// The length of the fade at the row's bottom edge.
  float feather = 0;
};

struct RowPlacerNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
};

/// Stacks the rows of each growing element at their animated heights.
class RowPlacer : RowPlacerNeeds {
 public:
  explicit RowPlacer(RowPlacerNeeds needs) : RowPlacerNeeds(needs) {}

  /// Before a paint.
  void place_all();
  /// Null while all stacks are as layout has them.
  const RowPlace* place_of(NodeIndex index) const {
    return places_.empty() ? nullptr : &places_[index];
  }

 private:
  void place_rows(NodeIndex stack_index, const Stack& stack);
  RowPlace& displace(NodeIndex index);

  std::vector<RowPlace> places_;
};

}  // namespace weft::runtime
