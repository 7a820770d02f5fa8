#pragma once

#include "weft/runtime/parts.h"

namespace weft::runtime {

struct LayoutReadsNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  ActionQueue& actions_;
};

/// What the last view read of the layout, and what rectangle handlers were last told.
class LayoutReads : LayoutReadsNeeds {
 public:
  explicit LayoutReads(LayoutReadsNeeds needs) : LayoutReadsNeeds(needs) {}

  bool any() const;
  /// Whether the view read the selection's boxes and they have moved since.
  bool selection_moved() const;
  /// Whether anything else that it read has.
  bool moved() const;

  /// Queues `LayoutRect` reports, or `ScreenRect` ones; answers whether there were any. With
  /// `quiet`, a chain of layout-driven commits has gone on for too long.
  bool report_rects(bool quiet, bool screen);
};

}  // namespace weft::runtime
