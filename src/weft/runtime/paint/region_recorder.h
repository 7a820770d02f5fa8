#pragma once

#include <vector>

#include "weft/core/geometry.h"
#include "weft/runtime/parts.h"

namespace weft::runtime {

struct NodePaint;

struct RegionRecorderNeeds {
  const WindowEnv& env_;
  const NodeTree& tree_;
  const LiveValues& live_values_;
  PaintRecords& records_;
};

/// Notes where nodes take the pointer, show help and accept drops, in the order they are drawn.
class RegionRecorder : RegionRecorderNeeds {
 public:
  explicit RegionRecorder(RegionRecorderNeeds needs) : RegionRecorderNeeds(needs) {}

  /// For a node that is visible and in view.
  void record(const NodePaint& paint);

 private:
  Rect in_points(const Rect& pixels) const;
  Rect hit_rect(const NodePaint& paint) const;
  void record_links(const NodePaint& paint, const Rect& within);
  bool shows_help(const NodePaint& paint) const;

  std::vector<Rect> link_boxes_;
};

}  // namespace weft::runtime
