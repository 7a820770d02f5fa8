#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class HitTest;

struct HoverLooksNeeds {
  const CommitLedger& ledger_;
  weft_motion::Scene& scene_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const MotionState& motion_;
  const PointerState& pointer_;
  const HitTest& hits_;
};

/// Drives the hover, press and press-scale values that paint reads from the motion scene. An
/// element that was never hovered or pressed has no tracks.
class HoverLooks : HoverLooksNeeds {
 public:
  /// An element whose hover should change.
  struct Flip {
    NodeIndex index = 0;
    bool on = false;
    /// The element no longer takes input, so not even a hold keeps it hovered.
    bool forced = false;
  };

  explicit HoverLooks(HoverLooksNeeds needs) : HoverLooksNeeds(needs) {}

  /// Valid until the next call.
  std::span<const Flip> flips();
  /// Under a hold only the forced flips apply. Answers whether any value got a new target.
  bool update(bool hold);

 private:
  void find_sensitive_nodes();
  std::optional<NodeIndex> hovered_alone() const;
  bool under_pointer(NodeIndex index) const;
  bool held_down(NodeIndex index) const;
  bool should_hover(NodeIndex index, std::optional<NodeIndex> alone) const;
  bool apply(const Flip& flip);
  bool update_press(NodeIndex index);

  /// The tree generation and the apply for which the three lists were made.
  std::pair<std::uint64_t, std::uint64_t> listed_for_;
  std::vector<NodeIndex> hover_nodes_;
  std::vector<NodeIndex> alone_nodes_;
  std::vector<NodeIndex> press_nodes_;
  std::vector<Flip> flips_;
};

}  // namespace weft::runtime
