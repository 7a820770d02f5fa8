#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft/el/layout_read.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct LayoutReadsNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  const ScrollModel& scroll_;
  const SelectionModel& selection_;
  const TextLinks& links_;
  ActionSink& actions_;
};

/// What the last view read of the layout, and what rectangle handlers were last told.
class LayoutReads : LayoutReadsNeeds {
 public:
  explicit LayoutReads(LayoutReadsNeeds needs) : LayoutReadsNeeds(needs) {}

  bool any() const { return !reads_.empty(); }
  /// Whether the view read the selection's boxes and they have moved since.
  bool selection_moved() const;
  /// Whether anything else that it read has.
  bool moved() const;

  /// Queues `LayoutRect` reports, or `ScreenRect` ones; answers whether there were any. With
  /// `quiet`, a chain of layout-driven commits has gone on for too long.
  bool report_rects(bool quiet, bool screen);

  /// A node's layout box, moved with its anchor; `in_window` also takes scrolling off.
  Rect placed(const NodeTree& tree, NodeIndex index, bool in_window) const;
  /// The answer that a read of this key would get from `tree`.
  std::optional<Rect> layout_of(const NodeTree& tree, std::string_view key) const;
  /// The boxes that the selection has, or will have, in `tree`.
  std::vector<Rect> selection_boxes(const NodeTree& tree) const;

  // For the commit.

  /// What the next view is answered from.
  const el::LayoutRects& seen() const { return seen_; }
  const std::vector<el::LayoutRead>& reads() const { return reads_; }
  /// Brings `seen` up to date with the committed tree.
  void refresh();
  /// Takes the reads of the view that made `next`. When its layout gives other answers than the
  /// view got, they replace those in `seen`, and the result is true.
  bool take(const NodeTree& next, std::span<const el::LayoutRead> reads);

 private:
  bool reads_selection() const;
  bool any_moved(const NodeTree& tree) const;
  void record(const NodeTree& tree);

  std::vector<el::LayoutRead> reads_;
  el::LayoutRects seen_;
  NodeMap<Rect> reported_in_window_;
  NodeMap<Rect> reported_on_screen_;
};

}  // namespace weft::runtime
