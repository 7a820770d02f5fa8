#pragma once

#include <optional>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

class TextFlights;

struct PaintReportsNeeds {
  const CommitBudget& budget_;
  ActionSink& actions_;
  const NodeTree& tree_;
  const PaintRecords& records_;
  const weft_motion::Scene& scene_;
  const MotionState& motion_;
  ScrollModel& scroll_;
  const LiveLatch& live_;
  LayoutReads& reads_;
  const TextFlights& text_flights_;
};

/// Tells elements that watch where they were painted and how far they are scrolled. Reports go out
/// on change only, as actions for the next frame step.
class PaintReports : PaintReportsNeeds {
 public:
  explicit PaintReports(PaintReportsNeeds needs) : PaintReportsNeeds(needs) {}

  /// Before the paint: calls the scroll watchers whose position changed, which may set live
  /// values. Answers whether there were any.
  bool call_scroll_watchers();
  /// After a frame step's last paint; answers whether another frame must follow.
  bool report();

 private:
  struct Seen {
    Rect painted;
    /// Changes whenever the view or the layout moves the node, but not when scrolling does.
    Rect placement;
  };

  bool publish_rects();
  void report_scroll_edges(NodeIndex index);
  bool report_drawn();
  bool at_rest(NodeIndex index) const;
  bool moves_by_itself(NodeIndex index) const;
  Rect placement_of(NodeIndex index) const;

  NodeMap<Seen> drawn_seen_;
};

}  // namespace weft::runtime
