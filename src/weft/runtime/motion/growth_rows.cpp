/*
 * Keeps a `Stack` for each element with growth and a height track for each of its rows, so that
 * rows grow, shrink and close their gaps over time. For each such element a `StackUpdate` merges
 * the old row order with the new children, checks whether the width is still changing, then snaps,
 * defers or retargets each row. Tracks are shared through `MotionState::grows`, keyed by row. It
 * has to run while the scene and the scroll states still describe the previous commit, because it
 * reads both to tell new rows and a pinned list.
 */
#include "weft/runtime/motion/growth_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/el/height_bounds.h"
#include "weft/runtime/motion/apply_pass.h"
#include "weft/runtime/scroll/fold_holds.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/tree/live_values.h"
#include "weft_layout/store.h"

namespace weft::runtime {
namespace {

using weft_motion::GrowTrack;

// Seconds.
constexpr double kCollapseDelay = 0.15;
// After a change of width, new heights wait this long, and a further change starts the wait over.
constexpr double kWidthSettleTime = 0.12;
// For this long after a change of width, rows that otherwise only grow may also shrink.
constexpr double kShrinkAllowance = 0.4;

// Heights closer than this count as the same target.
constexpr float kSameHeight = 1e-4f;

/// Whether someone is watching a virtual list's rows change. Rows that change while the reader is
/// elsewhere in the list take their heights at once, so that the view stays still.
struct Attention {
  /// The list is not at its pinned end, and nothing in it is being kept still.
  bool away = false;
  /// This commit reveals something in it.
  bool requested = false;
  /// An earlier reveal is still under way.
  bool revealing = false;
};

// Several nodes can carry the same key, so the search goes on from each match until one in scope
// sits in this viewport.
bool is_reveal_requested(const ApplyPass& pass, const KeyPath& viewport) {
  const NodeTree& tree = pass.next;
  for (const el::ScrollReveal& reveal : pass.tx.requests.reveals) {
    for (auto at = tree.find_named(reveal.key); at; at = tree.find_named(reveal.key, *at + 1)) {
      if (!in_scope(tree[*at].path.view(), reveal.scope)) continue;
      const auto around = vertical_viewport_above(tree, *at);
      if (around && tree[*around].path == viewport) return true;
    }
  }
  return false;
}

// A stack that is not a virtual list, or whose viewport is not in the new tree, gets the default,
// which counts as being watched.
Attention attention_to(const ApplyPass& pass, const ListState* list) {
  const auto viewport = list ? pass.next.find(list->viewport) : std::nullopt;
  if (!viewport) return {};
  const ScrollState* state = lookup(pass.scroll.states, pass.next[*viewport].id);
  return {.away = state && !state->pinned && !pass.holds.keeps_in(list->viewport),
          .requested = is_reveal_requested(pass, list->viewport),
          .revealing = pass.holds.reveals_in(list->viewport)};
}

/// Brings one stack in line with the new tree.
class StackUpdate {
 public:
  StackUpdate(ApplyPass& pass, NodeIndex index)
      : pass_(pass),
        tree_(pass.next),
        tracks_(pass.motion.grows),
        index_(index),
        node_(tree_[index]),
        list_(pass.list_of(node_)),
        existed_(pass.motion.stacks.contains(node_.id) && !pass.settling()),
        stack_(pass.motion.stacks[node_.id]),
        instant_(pass.instant || node_.flags.no_motion),
        attention_(attention_to(pass, list_)),
        now_(pass.motion.clock) {}

  // The old `stack_.rows` is needed for the merge and again for measuring the reorder, so it is
  // replaced only near the end.
  void run() {
    std::vector<NodeId> order = merged_order();
    resized_ = std::exchange(stack_.window_size, pass_.env.viewport()) != pass_.env.viewport();
    wait_for_width();
    measure_insets();
    for (NodeIndex row : tree_.children(index_)) update_row(row);
    pass_.folds.finish_stack(tree_, index_);
    follow_new_last_row();

    if (animates() && !instant_ && !pass_.tx.relayout_only) {
      stack_.reorder.measure(stack_.rows, order, tracks_, stack_.gap);
    } else {
      stack_.reorder.clear();
    }
    stack_.rows = std::move(order);
    summarize();
  }

 private:
  bool animates() const { return existed_ && !pass_.reduced_motion(); }

  // A row that has moved to another parent counts as gone from this stack.
  std::optional<NodeIndex> child_with(NodeId id) const {
    const auto index = tree_.index_of(id);
    return index && tree_.parent(*index) == index_ ? index : std::nullopt;
  }

  /// The children in their new order, with the leaving rows where they stood.
  std::vector<NodeId> merged_order() {
    // With old rows A, B, C, D and new children A, C, E, D, a collapsing B gives A, B, C, E, D:
    // reaching D lists every child up to it, and so E as well. Children are compared by tree
    // index, and one that was already listed is not listed twice.
    std::vector<NodeId> order;
    order.reserve(stack_.rows.size());
    auto unlisted = tree_.children(index_);
    const auto list_up_to = [&](NodeIndex last) {
      for (; unlisted.at && *unlisted <= last; ++unlisted) order.push_back(tree_[*unlisted].id);
    };

    for (NodeId row : stack_.rows) {
      if (const auto child = child_with(row)) {
        list_up_to(*child);
        continue;
      }
      stack_.deferred.erase(row);
      if (collapses(row)) {
        order.push_back(row);
        // A row that is already leaving keeps its first deadline, so frequent commits cannot put
        // off its collapse.
        stack_.leaving.try_emplace(row, now_ + kCollapseDelay);
      } else {
        tracks_.erase(row);
        stack_.leaving.erase(row);
        stack_.offsets.erase(row);
        stack_.slides.land(row);
      }
    }
    list_up_to(tree_.size());
    return order;
  }

  // Only a row with visible height in a stack that existed before can collapse. In a virtual list,
  // a row that drew nothing in the last paint goes at once.
  bool collapses(NodeId row) {
    const GrowTrack* track = lookup(tracks_, row);
    if (!track || track->current <= 0.01f || !existed_ || instant_ || was_refilled(list_)) {
      return false;
    }
    // One that has faded out already still has its room to give up.
    if (!list_ || stack_.leaving.contains(row)) return true;
    const auto before = pass_.previous.index_of(row);
    return !before || !pass_.drew_nothing(*before);
  }

  bool is_under_way(NodeId row) const {
    const GrowTrack* track = lookup(tracks_, row);
    return (track && !track->at_rest()) || stack_.deferred.contains(row);
  }

  // Without attention every row is still. A requested reveal lets rows that already have a track
  // move, while new ones take their height at once; an earlier reveal lets only the rows under way
  // go on.
  bool is_still(NodeId row) const {
    if (!attention_.away) return false;
    if (attention_.requested) return !tracks_.contains(row);
    return !(attention_.revealing && is_under_way(row));
  }

  void wait_for_width() {
    const bool watched = !attention_.away || attention_.requested ||
                         (attention_.revealing && std::ranges::any_of(stack_.rows, [&](NodeId row) {
                            return is_under_way(row);
                          }));
    // The stored width is updated even when nothing animates, so the next change is measured from
    // this commit.
    const float change = node_.local.width - std::exchange(stack_.width, node_.local.width);
    if (!animates() || !watched) {
      stack_.settle_until = stack_.hold_until = 0;
      stack_.deferred.clear();
    } else if (std::abs(change) > 0.25f) {
      // A change at 5.0 defers heights until 5.12 and lets rows that only grow shrink until 5.4.
      stack_.settle_until = now_ + kWidthSettleTime;
      stack_.hold_until = now_ + kShrinkAllowance;
    }
  }

  void measure_insets() {
    stack_.gap = el::gap_y(pass_.commit.layout.style(node_.slot));
    float rows_bottom = stack_.top_inset;
    for (NodeIndex row : tree_.children(index_)) {
      // The first child directly follows its parent in the tree. In a stack of height 100 whose
      // rows span from 8 to 90, the insets are 8 and 10; without children the old top inset stays.
      if (row == index_ + 1) stack_.top_inset = tree_[row].local.y;
      rows_bottom = tree_[row].local.bottom();
    }
    stack_.bottom_inset = node_.local.height - rows_bottom;
  }

  /// The part of a streaming text's last line that its words do not call for yet.
  float stream_lag(NodeIndex row) const {
    // Searched from the end, so the last streaming text in the row decides.
    for (NodeIndex index = tree_.subtree_end(row); index-- > row;) {
      const Node& node = tree_[index];
      const el::TextSpec& text = *pass_.live.shown_text(node);
      if (!text.streaming || text.word_fade < 0) continue;
      const float scale = pass_.env.scale();
      // The lag is worked out in scaled units, hence the width is multiplied by the scale.
      const float width = node.local.width - node.inset.horizontal();
      const text::LayoutRef& layout = pass_.live.shown_layout(node);
      return layout ? text::stream_height_lag(*layout, width * scale, scale) : 0;
    }
    return 0;
  }

  /// Rows take a little longer than the motion that a handler asked for.
  float min_duration() const {
    const auto& motion = pass_.tx.requests.motion;
    // A spring of 0.4 seconds gives at least 0.46; without a requested motion there is no minimum.
    return motion ? 1.15f * motion->spring.duration : 0;
  }

  GrowTrack& track_of(const Node& row, float height) {
    // A row that comes back while it is collapsing still has its track, and grows again from its
    // current height.
    const auto [entry, is_new] = tracks_.try_emplace(row.id);
    if (is_new) {
      const bool grows_in = existed_ && !instant_ && !row.flags.quiet_mount;
      entry->second = grows_in ? GrowTrack::at(0, min_duration()) : GrowTrack::at(height);
    }
    return entry->second;
  }

  void update_row(NodeIndex index) {
    const Node& row = tree_[index];
    const bool grow_only = row.flags.grow_only;
    const bool follows = animates() && !is_still(row.id);
    stack_.leaving.erase(row.id);
    stack_.offsets[row.id] = row.local.y;

    float height = row.local.height;
    if (follows && grow_only) height = std::max(height - stream_lag(index), 0.0f);

    std::optional<weft_motion::GrowKind> kind;
    if (row.extras->row_growth) {
      kind = *row.extras->row_growth;
      kind->threshold = pass_.folds.hide_line(row.id);
    }

    GrowTrack& track = track_of(row, height);
    // Measured against the target and not the current height, so that an instant or resizing
    // commit does not cut short a motion that already leads to this height.
    const bool differs = std::abs(height - track.target) > kSameHeight;
    const bool snaps = !follows || ((resized_ || instant_) && !grow_only && differs);
    if (snaps) track = GrowTrack::at(height);
    // Set after the snap, which replaces the whole track and its kind with it.
    track.set_kind(grow_only, row.flags.grow_stretch && !grow_only, kind);
    if (snaps) {
      stack_.deferred.erase(row.id);
      stack_.slides.land(row.id);
      return;
    }

    if (grow_only && !pass_.invalidation.relayout() && now_ >= stack_.hold_until) {
      // The row may stop short but not shrink: with a target of 80 and a current height of 50, a
      // new height of 40 becomes 50, and one of 60 stays 60.
      height = std::max(height, std::min(track.current, track.target));
    }
    if (now_ < stack_.settle_until) {
      // The track keeps its old target meanwhile, and a later commit overwrites the waiting
      // height.
      stack_.deferred[row.id] = height;
      return;
    }
    stack_.deferred.erase(row.id);
    if (std::abs(height - track.target) > kSameHeight) track.min_duration = min_duration();
    pass_.folds.retarget(tree_, index, track, height);
  }

  void follow_new_last_row() {
    std::optional<NodeIndex> last;
    for (NodeIndex row : tree_.children(index_)) last = row;
    // The new nodes have not been applied to the scene yet, so a last row that it lacks is a new
    // one.
    if (!last || pass_.scene.contains(tree_[*last].id)) return;
    if (const auto viewport = vertical_viewport_above(tree_, index_)) {
      pass_.holds.reveal_end_at(tree_[*viewport].path, tree_[*last].path);
    }
  }

  void summarize() {
    // Tracks of deferred rows may be at rest, yet their change is still to come, so they count as
    // growing and moving.
    stack_.growing = stack_.moving = !stack_.deferred.empty();
    for (NodeId row : stack_.rows) {
      const GrowTrack* track = lookup(tracks_, row);
      if (!track) continue;
      stack_.growing |= track->is_growing();
      stack_.moving |= !track->at_rest();
    }
  }

  ApplyPass& pass_;
  const NodeTree& tree_;
  NodeMap<GrowTrack>& tracks_;
  const NodeIndex index_;
  const Node& node_;
  const ListState* const list_;
  // Must be declared before `stack_`, whose initializer creates a lacking entry; in the other
  // order every stack would seem to have existed.
  const bool existed_;
  Stack& stack_;
  const bool instant_;
  const Attention attention_;
  const double now_;
  bool resized_ = false;
};

}  // namespace

void apply_growth_rows(ApplyPass& pass) {
  // Collected first, since `drop_stack` erases from the map that is being walked. A stack whose
  // element is not in the new tree is kept, as the element may still be leaving.
  std::vector<NodeId> no_longer_stacks;
  for (const auto& [id, stack] : pass.motion.stacks) {
    const auto index = pass.next.index_of(id);
    if (index && !pass.next[*index].extras->growth) no_longer_stacks.push_back(id);
  }
  for (NodeId id : no_longer_stacks) drop_stack(pass.motion, id);

  for (NodeIndex index = 0; index < pass.next.size(); ++index) {
    const el::Extras* extras = pass.next[index].extras.get();
    if (extras && extras->growth) StackUpdate(pass, index).run();
  }
}

void drop_stack(MotionState& motion, NodeId id) {
  // Extracting keeps the row list alive while the tracks are erased.
  const auto entry = motion.stacks.extract(id);
  if (!entry) return;
  for (NodeId row : entry.mapped().rows) motion.grows.erase(row);
}

}  // namespace weft::runtime
