/*
 * Turns new row heights into changes to growth tracks, scroll offsets and held anchors, so that
 * what the user sees stays in place. `retarget` runs for each row and notes in `folded_`,
 * `lifted_`, `hidden_` and `jumped_` what the viewport must make up for; `finish_stack` then
 * settles that with the viewport and clears the notes for the next stack. Layout is read from
 * `next`, but painted positions come from records indexed by the old tree, so the two are matched
 * by node id.
 */
#include "weft/runtime/scroll/fold_holds.h"

#include <algorithm>
#include <limits>

#include "weft/runtime/host/window_env.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

constexpr float kRetargetTolerance = 1e-4f;

}  // namespace

// An index into `next` means nothing in the paint records, so callers pass the id and use the
// index returned here.
std::optional<NodeIndex> FoldHolds::painted(NodeId id) const {
  return records_.current(tree_) ? tree_.index_of(id) : std::nullopt;
}

// Painted boxes may be scaled, so the distance from the row's bottom to the visible bottom is
// divided by the painted scale. A row 100 high, painted at scale 1 with its bottom at 650 in a
// viewport 600 high, gives 100 + (600 - 650) = 50.
float FoldHolds::hide_line(NodeId row) const {
  constexpr float kUnknown = std::numeric_limits<float>::infinity();
  const auto index = painted(row);
  const weft_motion::GrowTrack* track = lookup(motion_.grows, row);
  if (!index || !track || !(track->current > 0.5f)) return kUnknown;
  const Rect& box = records_.boxes[*index];
  const float scale = box.height / track->current;
  if (!(scale > 0.01f)) return kUnknown;
  const float clip_bottom = records_.screen_clip_of(tree_, *index).bottom() / env_.scale();
  return track->current + (std::min(clip_bottom, env_.viewport().height) - box.bottom()) / scale;
}

// Lift and `scroll_follow` are read before `track.retarget` can change them. That call may also
// lower `current` at once; the drop is passed to `fold` as `jumped`.
void FoldHolds::retarget(const NodeTree& next, NodeIndex row, weft_motion::GrowTrack& track,
                         float height) {
  if (height > track.target + kRetargetTolerance && track.lift() > 0) {
    lifted_.push_back({row, track.scroll_follow.has_value()});
  }
  const bool shrinks = height < track.target - kRetargetTolerance;
  const float before = track.current;
  track.retarget(height);
  if (shrinks && track.kind && track.current > track.target + 0.01f) {
    fold(next, row, track, before - track.current);
  }
}

void FoldHolds::fold(const NodeTree& next, NodeIndex row, weft_motion::GrowTrack& track,
                     float jumped) {
  // The keep must be held by a header strictly inside this row; a keep on the row itself does not
  // count.
  const Node& node = next[row];
  const auto keep = std::ranges::find_if(holds_.keeps, [&](const Keep& each) {
    return each.header && each.header->path != node.path && each.header->path.inside(node.path);
  });
  const auto header = keep != holds_.keeps.end() ? next.find(keep->header->path) : std::nullopt;
  // Only a row that closes down to its header folds.
  if (!header || track.target > next[*header].rect.bottom() - node.rect.y + 0.5f) return;
  // The sticky shift from the last paint tells how far the header had been pushed down from its
  // own place, which is the height of the row that had scrolled past above it.
  const auto before = painted(next[*header].id);
  if (!before || *before >= records_.sticky_shifts.size()) return;
  const float scrolled_past = records_.sticky_shifts[*before];
  if (!(scrolled_past > 0.5f)) return;

  // `hidden_` grows by what `hide_above` really took off the track, which need not equal
  // `scrolled_past`. The scroll offset is later reduced by this same amount.
  const float height = track.current;
  track.hide_above(scrolled_past);
  hidden_ += height - track.current;
  jumped_ += jumped;
  folded_.push_back(node.id);
  keep->header->folding_row = node.id;
}

void FoldHolds::finish_stack(const NodeTree& next, NodeIndex stack) {
  if (folded_.empty() && lifted_.empty()) return;
  const auto state_of = [&](std::optional<NodeIndex> viewport) {
    return viewport ? lookup(scroll_.states, next[*viewport].id) : nullptr;
  };
  // Folds are absorbed first, as one sum for the stack, before any lifted row rearranges the
  // keeps. A row with lift rides from its end if the viewport is pinned or the row was already
  // sliding.
  ScrollState* around = state_of(vertical_viewport_above(next, stack));
  if (around && !folded_.empty()) absorb_folds(*around);

  for (const Lifted& lifted : lifted_) {
    const auto viewport = vertical_viewport_above(next, lifted.row);
    const bool pinned = state_of(viewport) && state_of(viewport)->pinned;
    if (viewport && (pinned || lifted.slides)) ride_from_end(next, *viewport, lifted.row, pinned);
  }
  folded_.clear();
  lifted_.clear();
  hidden_ = jumped_ = 0;
}

/// Scrolls up by what was folded away. What remains of the collapse beyond the room to scroll in
/// slides the content instead.
void FoldHolds::absorb_folds(ScrollState& state) {
  // Offset, end and glide target move together, so a glide under way keeps its remaining distance
  // unless one is clamped at 0. With 300 hidden, an offset of 500 and an end of 800 become 200 and
  // 500.
  ScrollAxisState& y = state.y;
  y.offset = std::max(y.offset - hidden_, 0.0);
  y.end = std::max(y.end - hidden_, 0.0);
  if (y.glide_target) y.glide_target = std::max(*y.glide_target - hidden_, 0.0);

  // `rest` is the height that the folded rows still have to lose, and `room` the scroll range left
  // to take it up. With 400 to lose and room for 300, each row gets a `scroll_follow` of 1 - 300 /
  // 400 = 0.25. The early return also keeps the division away from a `rest` near 0.
  const float room = static_cast<float>(y.end - y.offset) - jumped_;
  float rest = 0;
  for (NodeId row : folded_) rest += motion_.grows.at(row).current - motion_.grows.at(row).target;
  if (rest <= 1 || room >= rest) return;
  for (NodeId row : folded_) motion_.grows.at(row).scroll_follow = 1 - std::max(room, 0.0f) / rest;
}

/// Holds what follows the row instead of what precedes it, so that the row grows upwards.
void FoldHolds::ride_from_end(const NodeTree& next, NodeIndex viewport, NodeIndex row,
                              bool pinned) {
  // Keeps on the row, inside it or before it would hold the content above still and push the
  // growth downwards.
  const KeyPath& path = next[viewport].path;
  const NodeIndex after = next.subtree_end(row);
  std::erase_if(holds_.keeps, [&](const Keep& keep) {
    const auto element = next.find(keep.element);
    return keep.viewport == path && element && *element < after;
  });

  const auto view = painted(next[viewport].id);
  const auto distance_of = [&](NodeIndex index) -> std::optional<float> {
    const auto before = painted(next[index].id);
    if (!view || !before || records_.boxes[*before] == Rect{}) return std::nullopt;
    return records_.boxes[*before].y - records_.boxes[*view].y;
  };
  // The element right after the row becomes the viewport's one keep, at its last painted distance
  // from the viewport's top. If it was not painted, the remaining keeps stay as they are.
  if (!pinned && after < next.subtree_end(viewport)) {
    if (const auto distance = distance_of(after)) {
      std::erase_if(holds_.keeps, [&](const Keep& keep) { return keep.viewport == path; });
      holds_.keeps.push_back({next[after].path, path, *distance});
    }
  }

  // `top` has a value only if `view` has one, so `*view` is read only then. A row 60 below the
  // viewport's top, going from 120 to 200 with a lift of 30, rides up by 60 + (200 - 120 - 30) =
  // 110.
  const auto top = distance_of(row);
  const float room_above = top ? std::max(*top / records_.scale_of(tree_, *view), 0.0f) : 0;
  weft_motion::GrowTrack& track = motion_.grows.at(next[row].id);
  track.ride_up(room_above + std::max(track.target - track.current - track.lift(), 0.0f));
}

}  // namespace weft::runtime
