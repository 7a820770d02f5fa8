#pragma once

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"
#include "weft_motion/scene/exact_geometry.h"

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

  /// What a launch adds to the distance and speed at which the node is still off its place.
  weft_motion::Carry lead(NodeId id) const;
  /// The node's flight starts over; answers the offset that its launch carried so far.
  weft_motion::Carry restart(NodeId id);

  /// The scroll offset that a launch still carries for the node, in window points.
  Vec2 carried(NodeIndex index) const;

  bool text_flight_lands_on(NodeIndex index) const;
  /// Adds the text flights on top of the painted frame; answers whether any is still under way.
  bool draw_text_flights();
  void drop_text_flights();
};

}  // namespace weft::runtime
