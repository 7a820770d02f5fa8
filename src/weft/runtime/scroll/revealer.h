#pragma once

#include <optional>

#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/scroll/reveal_targets.h"
#include "weft/runtime/scroll/scroll_state.h"
#include "weft/runtime/state/commit_budget.h"

namespace weft::runtime {

struct RevealerNeeds {
  const CommitLedger& ledger_;
  const NodeTree& tree_;
  const MotionState& motion_;
  ScrollModel& scroll_;
  const RevealTargets& targets_;
  ScrollHolds& holds_;
  Recommit& recommit_;
  CommitBudget& budget_;
};

/// Scrolls an element, a keyed highlight or a virtual row into view. A row that is not mounted is
/// approached by its estimated place, then mounted, measured and approached again, in as many
/// passes as the budget gives a reveal.
class Revealer : RevealerNeeds {
 public:
  explicit Revealer(RevealerNeeds needs) : RevealerNeeds(needs) {}

  /// May commit, once in each pass and once more to glide. Leaves a hold that keeps the target in
  /// view while the layout settles.
  void reveal(const el::ScrollReveal& request, bool instant);

 private:
  /// A target in its vertical viewport.
  struct Located {
    NodeIndex viewport = 0;
    /// Absent for a row that is not mounted.
    std::optional<NodeIndex> node{};
    /// Where it is now, and where it will be when growing rows have settled.
    Stretch shown{};
    Stretch settled{};
    double settled_overflow = 0;
  };

  /// A viewport as the reveal found it.
  struct Origin {
    NodeId viewport = NodeId::None;
    ScrollAxisState y{};
    double extent = 0;
  };

  std::optional<Located> locate_mounted(const el::ScrollReveal& request) const;
  std::optional<Located> locate_row(const el::ScrollReveal& request) const;
  Stretch shown_stretch(const RevealTarget& target, NodeIndex viewport) const;
  /// The first pass fills `origin`. Answers whether the offset moved.
  bool approach(const el::ScrollReveal& request, std::optional<Origin>& origin);
  void hold(const el::ScrollReveal& request, NodeIndex viewport, bool at_end);
  bool mount_rows(CommitBudget::Ticket ticket, bool instant);
  void glide_from(const Origin& origin);
  void reveal_horizontally(const el::ScrollReveal& request);
};

}  // namespace weft::runtime
