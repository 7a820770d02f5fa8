#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"
#include "weft_motion/scene/exact_geometry.h"
#include "weft_motion/spring.h"

namespace weft::runtime {

class TextFlights;
struct Node;

struct FlightsNeeds {
  const WindowEnv& env_;
  const CommitLedger& ledger_;
  weft_motion::Scene& scene_;
  EventSink& log_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const PaintRecords& records_;
  MotionState& motion_;
  TextFlights& texts_;
};

/// Elements that fly to their place: from the element that had their flight key before, or from
/// the text that a handler launched them at. Those under way are `MotionState::element_flights`.
class Flights : FlightsNeeds {
 public:
  explicit Flights(FlightsNeeds needs) : FlightsNeeds(needs) {}

  /// Before a commit: takes the sink's flight and launch requests and notes where they start.
  void capture(el::Tx& tx);

  // For the motion apply, while the committed tree is still the old one.

  /// Before its walk: the flights that have as good as arrived.
  std::vector<NodeId> landed() const;
  /// Ends a flight, so that the node's ordinary layout animation can take over.
  void land(NodeId id);
  /// A flight's destination has moved: answers what the new path must start with.
  weft_motion::Carry restart(NodeId id);
  /// After its walk and before any exit starts, in every apply: matches flight keys and launches.
  /// Nothing flies unless `animated`.
  void start(const NodeTree& next, const el::Tx& tx, bool animated);
  /// Drops the launches whose node is no longer among `MotionState::element_flights`.
  void keep_launches();

  // For paint.

  /// What to add to a launched node's position, so that its path starts where it did on screen
  /// although its viewports are now scrolled by `scrolled` (`Inh::scroll`).
  Vec2 offset_fix(NodeIndex index, Vec2 scrolled);
  /// The scroll offset that a launch still carries for the node, in window points.
  Vec2 carried(NodeIndex index) const;

 private:
  struct Keyed {
    std::string key;
    NodeId id = NodeId::None;
  };

  struct LaunchRequest {
    std::string target;
    /// Where the target's text starts out, in window points.
    Point from{};
  };

  /// Shifts are the translations that scrolling applies.
  struct Launch {
    struct Painted {
      Vec2 shift{};
      double time = 0;
      std::uint64_t applies = 0;
    };

    NodeId id = NodeId::None;
    Vec2 start_shift{};
    std::optional<Painted> painted{};
    Vec2 shift_velocity{};
    /// What an earlier path still carried at a restart, and how much of that path was left.
    Vec2 carry{};
    Vec2 carry_window{};
  };

  std::vector<Keyed> flight_keys(const NodeTree& next) const;
  void match(const NodeTree& next, NodeIndex old_index, NodeIndex index, const el::Tx& tx);
  void launch(const NodeTree& next, const LaunchRequest& request, weft_motion::Spring spring);
  void note_flight(const Node& node);
  bool enters(const Node& node) const;
  std::optional<NodeIndex> painted_ancestor(const NodeTree& next, NodeIndex index) const;
  Vec2 shift_inside(std::optional<NodeIndex> painted) const;

  const Launch* launch_of(NodeId id) const;
  Launch* launch_of(NodeId id);
  /// The part of its path that a node has yet to travel, on each axis.
  Vec2 remaining(NodeId id) const;
  weft_motion::Carry blend(const Launch& launch) const;
  Vec2 carried(const Launch& launch) const;

  /// The flight keys of the committed tree, in its order.
  std::vector<Keyed> keyed_;
  std::vector<LaunchRequest> requests_;
  std::vector<Launch> launches_;
};

}  // namespace weft::runtime
