#pragma once

#include "weft/runtime/parts.h"

namespace weft::runtime {

struct InspectorNeeds {
  const Application& app_;
  const NodeTree& tree_;
  const PaintRecords& records_;
};

/// What the window shows, as elements: for tooling, and for handlers that pick.
class Inspector : InspectorNeeds {
 public:
  explicit Inspector(InspectorNeeds needs) : InspectorNeeds(needs) {}

  /// Takes the sink's pick reads and calls their callbacks.
  void run_pick_reads(el::Tx& tx);
};

}  // namespace weft::runtime
