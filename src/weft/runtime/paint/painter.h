#pragma once

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct PainterNeeds {
  const NodeTree& tree_;
  const ScrollModel& scroll_;
  PaintRecords& records_;
};

/// Turns the committed nodes into the instance list, and records where each was drawn.
class Painter : PainterNeeds {
 public:
  explicit Painter(PainterNeeds needs) : PainterNeeds(needs) {}

  /// May run several times in a frame step; answers whether the picture needs another frame.
  bool paint();
  /// After a frame step's last paint and its text flights.
  void end_frame();
  /// Drops what is cached for a node that has left the tree.
  void forget(NodeId id);
};

}  // namespace weft::runtime
