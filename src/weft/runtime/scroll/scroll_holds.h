#pragma once

#include <optional>
#include <string>
#include <vector>

#include "weft/el/look.h"
#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/scroll_stepper.h"
#include "weft/runtime/tree/key_path.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class LayoutMotion;
class RevealTargets;
struct RevealTarget;
struct Stretch;

/// Holds an element at one distance from the top of its viewport.
struct Keep {
  /// Finds the element again when its row is not mounted.
  struct Row {
    KeyPath list;
    std::string key;
    /// From the row's top to the element's.
    float offset = 0;
  };

  /// A stuck header around the element, frozen where it was drawn.
  struct Header {
    KeyPath path;
    el::Sticky sticky{};
    /// The growth row that is folding up under it, if any.
    NodeId folding_row = NodeId::None;
  };

  KeyPath element;
  KeyPath viewport;
  /// In drawn points.
  float distance = 0;
  std::optional<Row> row{};
  std::optional<Header> header{};
};

/// Holds the target of a reveal in view.
struct Reveal {
  el::ScrollReveal target;
  KeyPath viewport;
  /// It led to the end of a viewport that sticks to its bottom.
  bool at_end = false;
};

struct ScrollHoldsNeeds {
  const NodeTree& tree_;
  const PaintRecords& records_;
  const MotionState& motion_;
  ScrollModel& scroll_;
  ScrollStepper& tracks_;
  const LayoutMotion& layout_motion_;
  const RevealTargets& targets_;
  Recommit& recommit_;
  CommitBudget& budget_;
};

/// Keeps elements still, and revealed ones in view, while the layout around them changes. A hold
/// lasts until its viewport's layout has settled or someone scrolls on purpose.
class ScrollHolds : ScrollHoldsNeeds {
 public:
  explicit ScrollHolds(ScrollHoldsNeeds needs) : ScrollHoldsNeeds(needs) {}

  /// Before a commit: takes the sink's keep requests and notes where those elements are, and the
  /// first visible rows of anchoring viewports.
  void capture_keeps(el::Tx& tx);
  /// After that commit: scrolls back to those that it unmounted. May commit again, once in each
  /// pass that the budget gives.
  void apply_keeps();
  /// After a paint: corrects the offsets by what was drawn; answers whether any moved.
  bool follow();
  /// After a frame's last paint: ends the holds whose motion is over.
  void finish();
  /// Before every commit: sets `ScrollState::held` for the viewports that a reveal is holding.
  void hold_revealing_viewports();
  /// Someone scrolled on purpose.
  void drop_all();
  void drop_reveals() { reveals.clear(); }

  bool keeps_in(const KeyPath& viewport) const;
  bool reveals_in(const KeyPath& viewport) const;
  bool holds(const KeyPath& viewport) const { return keeps_in(viewport) || reveals_in(viewport); }

  // What growth rows do to holds. Amounts are unscaled points.

  /// The viewport was scrolled by `amount` to take up the lift of a row.
  void row_lifted(NodeIndex viewport, NodeId row, float amount);
  /// A folding row slid the content by `amount`.
  void row_slid(NodeId row, float amount);
  /// A reveal of the viewport's end goes on to its new last row.
  void reveal_end_at(const KeyPath& viewport, const KeyPath& last_row);

  /// The sticky setting in force, which a keep may override; null when the node is not sticky.
  const el::Sticky* sticky_of(NodeIndex index) const;
  bool any_sticky() const;

  /// In order of their making.
  std::vector<Keep> keeps;
  std::vector<Reveal> reveals;

 private:
  void capture_anchors();
  bool wants_anchor(NodeIndex viewport) const;
  std::optional<NodeIndex> anchor_row(NodeIndex viewport) const;
  void capture(NodeIndex element);
  std::optional<Keep::Header> stuck_header(NodeIndex element, NodeIndex viewport) const;
  std::optional<Keep::Row> virtual_row(NodeIndex element, NodeIndex viewport) const;

  bool apply(const Keep& keep, bool first_pass);
  bool follow(const Keep& keep);
  bool follow(const Reveal& reveal);
  bool end_takes_over(const Keep& keep) const;
  bool overtaken(const Keep& keep) const;
  /// The viewport of a live element, if it is the one with this path and has a scroll state.
  std::optional<NodeIndex> viewport_if(std::optional<NodeIndex> element, const KeyPath& path) const;
  // Below the viewport's top, in drawn points.
  float drawn_top(NodeIndex element, NodeIndex viewport) const;
  Stretch drawn_stretch(const RevealTarget& target, NodeIndex viewport) const;
  float drawn_scale(const KeyPath& viewport) const;
};

}  // namespace weft::runtime
