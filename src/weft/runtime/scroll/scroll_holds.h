#pragma once

#include "weft/el/look.h"
#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct ScrollHoldsNeeds {
  const NodeTree& tree_;
  const PaintRecords& records_;
  ScrollModel& scroll_;
  Recommit& recommit_;
};

/// Keeps elements still, and revealed ones in view, while the layout around them changes.
class ScrollHolds : ScrollHoldsNeeds {
 public:
  explicit ScrollHolds(ScrollHoldsNeeds needs) : ScrollHoldsNeeds(needs) {}

  /// Before a commit: takes the sink's keep requests and notes where those elements are.
  void capture_keeps(el::Tx& tx);
  /// After that commit: scrolls them back there. May commit again.
  void apply_keeps();
  /// Scrolls the target into view, mounting its row first if need be. May commit.
  void reveal(const el::ScrollReveal& request, bool instant);

  /// After a paint: corrects the offsets by what was drawn; answers whether any moved.
  bool follow();
  /// After a frame's last paint: ends the holds whose motion is over.
  void finish();
  /// Before every commit: sets `ScrollState::held` for the viewports that a reveal is holding.
  void hold_revealing_viewports();

  bool keeps_in(const KeyPath& viewport) const;
  bool reveals_in(const KeyPath& viewport) const;
  /// A row's growth scrolled its viewport on by `lift` points.
  void row_lifted(NodeIndex viewport, NodeId row, float lift);
  /// A folding row's content slid by this many points.
  void row_slid(NodeId row, float distance);

  /// Someone scrolled on purpose.
  void drop_all();
  void drop_reveals();

  /// The sticky setting in force, which a keep may override; null when the node is not sticky.
  const el::Sticky* sticky_of(NodeIndex index) const;
  bool any_sticky() const;
};

}  // namespace weft::runtime
