/*
 * Turns layout boxes into answers for keyed reads and into rectangle reports for handlers. A
 * read's key picks the kind of answer, and the same placement code serves reads, selection boxes
 * and reports. `seen_` holds the answers that the last view was built from. `take` compares a new
 * tree with it and overwrites it only when something counts as moved, while `moved` and
 * `selection_moved` make the same comparison for the committed tree. Reports keep their own memory
 * of what was last told, one map for window rectangles and one for screen rectangles.
 */
#include "weft/runtime/commit/layout_reads.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/scroll/placement.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/text/text_layout.h"
#include "weft/runtime/text/text_links.h"

namespace weft::runtime {

Rect LayoutReads::placed(const NodeTree& tree, NodeIndex index, bool in_window) const {
  // An empty scroll map makes `scroll_around` find no offsets, so outside window reads only the
  // anchor's shift is applied.
  static const NodeMap<ScrollState> unscrolled;
  const Placement placement{tree, in_window ? scroll_.states : unscrolled, env_.viewport()};
  return tree[index].rect.translated(placement.anchor_shift(index) -
                                     placement.scroll_around(index));
}

std::optional<Rect> LayoutReads::layout_of(const NodeTree& tree, std::string_view key) const {
  // The selection can have several boxes, so it is compared through `seen_.selection` and has no
  // single rectangle here.
  if (key == el::kSelectionReadKey) return std::nullopt;
  const bool in_window = key.starts_with(el::kWindowReadPrefix);
  if (in_window) key.remove_prefix(el::kWindowReadPrefix.size());

  if (const auto index = tree.find_named(key)) return placed(tree, *index, in_window);
  const auto highlight = links_.highlight_target(tree, key);
  if (!highlight) return std::nullopt;
  // The highlight moves by as much as its node does: if the node is laid out at y 100 and placed
  // at y 60, the highlight goes up by 40.
  return highlight->rect.translated(placed(tree, highlight->node, in_window).origin() -
                                    tree[highlight->node].rect.origin());
}

std::vector<Rect> LayoutReads::selection_boxes(const NodeTree& tree) const {
  std::vector<Rect> boxes;
  for (const SelectionRange& range : selection_.ranges()) {
    // The ranges index the committed tree, so each node is found again by path; one that is gone
    // from `tree` adds no boxes.
    if (const auto index = tree.find(tree_[range.node].path)) {
      text_range_boxes(live_values_, tree[*index], placed(tree, *index, true), env_.scale(),
                       range.start, range.end, boxes);
    }
  }
  return boxes;
}

bool LayoutReads::reads_selection() const {
  return std::ranges::count(reads_, el::kSelectionReadKey, &el::LayoutRead::key) > 0;
}

bool LayoutReads::any_moved(const NodeTree& tree) const {
  return std::ranges::any_of(reads_, [&](const el::LayoutRead& read) {
    return read.moved(seen_.find(read.key), layout_of(tree, read.key));
  });
}

bool LayoutReads::moved() const {
  return any_moved(tree_);
}

bool LayoutReads::selection_moved() const {
  return reads_selection() && el::boxes_moved(seen_.selection, selection_boxes(tree_));
}

void LayoutReads::record(const NodeTree& tree) {
  for (const el::LayoutRead& read : reads_) seen_.by_key[read.key] = layout_of(tree, read.key);
  seen_.selection = reads_selection() ? selection_boxes(tree) : std::vector<Rect>();
}

void LayoutReads::refresh() {
  // `record` only overwrites the keys now being read, so answers to earlier reads would linger
  // without this.
  seen_.by_key.clear();
  record(tree_);
}

bool LayoutReads::take(const NodeTree& next, std::span<const el::LayoutRead> reads) {
  reads_.assign(reads.begin(), reads.end());
  const bool changed = any_moved(next) || (reads_selection() &&
                                           el::boxes_moved(seen_.selection, selection_boxes(next)));
  if (changed) record(next);
  return changed;
}

bool LayoutReads::report_rects(bool quiet, bool screen) {
  NodeMap<Rect>& reported = screen ? reported_on_screen_ : reported_in_window_;
  // The map is rebuilt from the current watchers, which drops nodes that are gone or no longer
  // watch.
  const NodeMap<Rect> before = std::exchange(reported, {});

  bool any_queued = false;
  for (NodeIndex index : tree_.watchers()) {
    const Node& node = tree_[index];
    const el::Watchers& watch = *node.handlers->watch;
    if (screen ? !watch.on_screen_rect : !watch.on_layout) continue;

    const Rect rect = placed(tree_, index, true).translated(screen ? env_.origin() : Point{});
    const Rect* last = lookup(before, node.id);
    // Small drifts are measured from the last report, so they add up to one in the end.
    const bool resting = last && !el::moved(*last, rect);
    // With `quiet` the new rectangle is stored although nothing is queued, so later moves are
    // measured from here. A node seen for the first time has no last rectangle and is reported at
    // once.
    reported.emplace(node.id, resting && !quiet ? *last : rect);
    if (quiet || resting) continue;
    if (screen) {
      actions_.push_replacing(action::ScreenRect{node.path, rect});
    } else {
      actions_.push(action::LayoutRect{node.path, rect});
    }
    any_queued = true;
  }
  return any_queued;
}

}  // namespace weft::runtime
