#pragma once

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct FlightsNeeds {
  const NodeTree& tree_;
  MotionState& motion_;
};

/// Elements and texts that fly from where they were to where they are.
class Flights : FlightsNeeds {
 public:
  explicit Flights(FlightsNeeds needs) : FlightsNeeds(needs) {}

  /// Before a commit: takes the sink's flight and launch requests and notes where they start.
  void capture(el::Tx& tx);
  /// Drops the launches whose node is no longer among `MotionState::element_flights`.
  void keep_launches();

  /// The scroll offset that a launch still carries for the node, in window points.
  Vec2 carried(NodeIndex index) const;

  bool text_flight_lands_on(NodeIndex index) const;
  /// Adds the text flights on top of the painted frame; answers whether any is still under way.
  bool draw_text_flights();
  void drop_text_flights();
};

}  // namespace weft::runtime
