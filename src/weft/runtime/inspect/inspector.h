#pragma once

#include <compare>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "weft/display/native_surface.h"
#include "weft/el/requests.h"
#include "weft/runtime/parts.h"
#include "weft/runtime/tree/node_index.h"

namespace weft::runtime {

struct TouchedTrack {
  std::string path;
  std::string_view property;
  bool live = false;

  auto operator<=>(const TouchedTrack&) const = default;
};

struct InspectorNeeds {
  const Lifecycle& lifecycle_;
  const Application& app_;
  const WindowEnv& env_;
  InvalidationMarks& invalidation_;
  const NodeTree& tree_;
  const LayerOrder& layer_order_;
  const LiveValues& live_values_;
  const PaintRecords& records_;
  const weft_motion::Scene& scene_;
};

/// Questions about what the window shows: for tooling, and for handlers that pick.
class Inspector : InspectorNeeds {
 public:
  explicit Inspector(InspectorNeeds needs) : InspectorNeeds(needs) {}

  /// The centre of the first element with this key or path tail, as it was last drawn; else that
  /// of a link with this target, or of a highlight with this key.
  std::optional<Point> find(std::string_view selector) const;

  /// Takes the sink's pick reads and calls their callbacks. Those that the callbacks add stay.
  void run_pick_reads(el::Tx& tx);

  /// Absent when the window lets something else show through.
  std::optional<bool> backdrop_dark() const;
  /// The paths of the childless nodes that paint nothing; valid until the tree changes.
  std::set<std::string_view> blank_leaves() const;
  /// The tracks that the last motion step changed, sorted.
  std::vector<TouchedTrack> touched_tracks() const;
  /// Each node that shows a video or audio element, with the element, in arena order.
  std::vector<std::pair<NodeIndex, std::shared_ptr<SurfaceVideo>>> videos() const;

 private:
  std::optional<Point> find_in_texts(std::string_view selector) const;
  std::optional<el::Picked> pick(const el::PickRead& read) const;
  bool paints_at(NodeIndex index, const el::PickRead& read) const;
};

}  // namespace weft::runtime
