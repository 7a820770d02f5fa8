/*
 * Resolves a reveal request to a mounted node or text highlight and computes the offset that
 * brings a stretch into view. The target comes from the present tree, but the cover of stuck
 * headers comes from the records of the last paint, so stuck_cover has to translate between the
 * two.
 */
#include "weft/runtime/scroll/reveal_targets.h"

#include <algorithm>

#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/text/text_links.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

// With extent 400, margin 20 and a target from 1000 to 1100, at_start is 980 and at_end is 720.
// Offset 0 moves to 720, offset 1500 to 980, and one between them stays. A target longer than the
// viewport has no margin, and centring shows its start.
double RevealView::offset_showing(Stretch target, bool center) const {
  const double free = std::max((extent - target.length) / 2, 0.0);
  const double room = std::min(free, margin);
  const double at_start = target.start - room;
  const double at_end = target.start + target.length + room - extent;
  double wanted = offset;
  if (center) {
    wanted = target.start - free;
  } else if (at_start < offset && at_end < offset) {
    wanted = at_start;
  } else if (at_start > offset && at_end > offset) {
    wanted = at_end;
  }
  return std::clamp(wanted, 0.0, std::max(end, 0.0));
}

std::optional<RevealTarget> RevealTargets::find(const el::ScrollReveal& request) const {
  // Keys can repeat, so the search goes on until a match has its parent in scope. Elements win
  // over highlights.
  for (auto index = tree_.find_named(request.key); index;
       index = tree_.find_named(request.key, *index + 1)) {
    const auto parent = tree_.parent(*index);
    if (!parent || in_scope(tree_[*parent].path.view(), request.scope)) {
      return RevealTarget{*index, tree_[*index].rect};
    }
  }
  const auto highlight = links_.highlight_target(tree_, request.key, request.scope);
  if (!highlight) return std::nullopt;
  return RevealTarget{highlight->node, highlight->rect, true};
}

// The first index is into the tree, the second into the paint records; they are not
// interchangeable.
bool RevealTargets::sticks_vertically(NodeIndex index, NodeIndex painted) const {
  const auto& sticky = tree_[index].extras->sticky;
  return records_.sticky_shifts[painted] != 0 &&
         !(sticky && sticky->edge == el::Sticky::Edge::Left);
}

std::optional<float> RevealTargets::stuck_cover(NodeIndex viewport,
                                                std::optional<NodeIndex> target) const {
  // The loops below index both lists together, so lists of unequal length count as no cover.
  if (records_.sticky_shifts.size() != records_.ids.size()) return 0;
  const auto view = records_.drawn_box(tree_, viewport);
  if (!view) return 0;

  // The header that the target lies in does not cover it.
  std::optional<NodeIndex> own_header;
  for (auto at = target; at && at != viewport && !own_header; at = tree_.parent(*at)) {
    const auto painted = records_.painted_index(tree_, *at);
    if (painted && sticks_vertically(*at, *painted)) own_header = at;
  }
  if (const auto box = own_header ? records_.drawn_box(tree_, *target) : std::nullopt) {
    if (box->y >= view->y - 0.5f && box->bottom() <= view->bottom() + 0.5f) return std::nullopt;
  }

  float cover = 0;
  for (NodeIndex painted = 0; painted < records_.ids.size(); ++painted) {
    // Headers stuck to the bottom have negative shifts and do not cover the top.
    if (!(records_.sticky_shifts[painted] > 0)) continue;
    const auto header = tree_.index_of(records_.ids[painted]);
    if (header && header != own_header && sticks_vertically(*header, painted) &&
        vertical_viewport_above(tree_, *header) == viewport) {
      // The lowest header edge counts, not a sum: with the view at 100, bottoms of 130 and 156
      // give 56.
      cover = std::max(cover, records_.boxes[painted].bottom() - view->y);
    }
  }
  return cover;
}

}  // namespace weft::runtime
