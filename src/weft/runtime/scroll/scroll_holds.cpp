/*
 * Keeps chosen elements where they were drawn while a commit or a growing row changes the layout
 * around them. Before a commit, each element's drawn distance from its viewport's top is noted.
 * After it, an unmounted virtual row is reached by computing its place, which may take further
 * commits, while a mounted element is corrected from the boxes of the last paint. Corrections
 * change the viewport's offset, so they show in the next paint, and `follow` reports whether one
 * is needed. Keeps and reveals share the work, and capturing a keep replaces both kinds in its
 * viewport.
 */
#include "weft/runtime/scroll/scroll_holds.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/el/tx.h"
#include "weft/runtime/scroll/layout_motion.h"
#include "weft/runtime/scroll/recommit.h"
#include "weft/runtime/scroll/reveal_targets.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/scroll/scroll_stepper.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

/// Smaller corrections are not worth a repaint. In points.
constexpr double kLeastDrift = 1.0 / 64;
// Drawn distances are divided by the scale, so a viewport shrunk to nearly nothing is left alone
// instead of getting a huge offset.
constexpr float kSmallestScale = 0.0001f;

/// The offset that the last paint showed, which it rounded to a pixel. Correcting from there lets a
/// hold come to rest after one repaint.
double shown_offset(const ScrollState& state, const PaintedScroll& shown) {
  // Painting adds the slack to the offset, so it is taken off before the two are compared. With no
  // slack, a state of 100.3 painted at 100.5 gives 100.5. A painted 103 is more than rounding
  // explains, so 100.3 stands.
  const double painted = shown.offset.y - state.slack.track.current;
  return std::abs(painted - state.y.offset) <= 0.5 ? painted : state.y.offset;
}

}  // namespace

// Capturing.

void ScrollHolds::capture_keeps(el::Tx& tx) {
  // Taken out of the transaction before the check below, so that requests which cannot be measured
  // are dropped rather than left there.
  const std::vector<std::string> requested = std::exchange(tx.requests.keeps, {});
  if (!records_.current(tree_)) return;
  // Anchors come first, so that a request replaces the anchor of its viewport.
  capture_anchors();
  for (const std::string& key : requested) {
    if (const auto element = tree_.find_named(key)) capture(*element);
  }
}

void ScrollHolds::capture_anchors() {
  // Sorting by node index gives `keeps` an order that does not depend on how the map iterates.
  std::vector<NodeIndex> anchors;
  for (const auto& [id, state] : scroll_.states) {
    const auto viewport = tree_.index_of(id);
    if (!viewport || !wants_anchor(*viewport)) continue;
    if (const auto anchor = anchor_row(*viewport)) anchors.push_back(*anchor);
  }
  std::ranges::sort(anchors);
  for (NodeIndex anchor : anchors) capture(anchor);
}

bool ScrollHolds::wants_anchor(NodeIndex viewport) const {
  const Node& node = tree_[viewport];
  // A viewport that is already held keeps its hold, so a run of commits does not measure its
  // anchor anew each time and add up small errors.
  if (!node.scrolls_y() || !node.scroll()->anchoring || holds(node.path)) return false;
  const ScrollState& state = *scroll_.state_of(viewport);
  // At the very top nothing is anchored, so rows inserted there come into view. A pinned viewport
  // follows its end instead, and correcting one that is moving would work against the movement.
  return state.y.offset > 0.5 && !state.pinned && !state.user_moving && !state.wheel_input &&
         state.y.velocity == 0 && !state.y.gliding;
}

/// The first row in view, or the first part of it that starts in view. Virtual lists hold
/// themselves.
std::optional<NodeIndex> ScrollHolds::anchor_row(NodeIndex viewport) const {
  const Rect& view = records_.boxes[viewport];
  const auto first_in_view = [&](NodeIndex parent) -> std::optional<NodeIndex> {
    for (NodeIndex child : tree_.children(parent)) {
      const Rect& box = records_.boxes[child];
      // A sticky child is passed over because it may be drawn away from its place in the layout
      // and says little about where the rows are.
      if (!box.empty() && box.y < view.bottom() && box.bottom() > view.y + 0.5f &&
          !tree_[child].extras->sticky) {
        return child;
      }
    }
    return std::nullopt;
  };
  // Descends through first children in view until one starts in view or has no children. With the
  // view's top at 100, a row from 60 to 300 is entered, and its child at 130 becomes the anchor.
  // If a level has no child in view, there is no anchor.
  for (std::optional at = viewport; at; at = first_in_view(*at)) {
    if (scroll_.lists.contains(tree_[*at].path)) break;
    const bool is_leaf = tree_.subtree_end(*at) == *at + 1;
    if (at != viewport && (is_leaf || records_.boxes[*at].y >= view.y - 0.5f)) return at;
  }
  return std::nullopt;
}

void ScrollHolds::capture(NodeIndex element) {
  const auto viewport = vertical_viewport_above(tree_, element);
  if (!viewport) return;
  // Built while the older keeps are still in the list: `stuck_header` asks `sticky_of`, which
  // finds a header frozen by an earlier keep there. Erasing first would lose that header.
  Keep keep{.element = tree_[element].path,
            .viewport = tree_[*viewport].path,
            .distance = drawn_top(element, *viewport),
            .row = virtual_row(element, *viewport),
            .header = stuck_header(element, *viewport)};
  // Two holds on one viewport would pull its one offset towards different places.
  std::erase_if(keeps, [&](const Keep& other) { return other.viewport == keep.viewport; });
  std::erase_if(reveals, [&](const Reveal& other) { return other.viewport == keep.viewport; });
  keeps.push_back(std::move(keep));
}

std::optional<Keep::Header> ScrollHolds::stuck_header(NodeIndex element, NodeIndex viewport) const {
  if (records_.sticky_shifts.size() != tree_.size()) return std::nullopt;
  // Takes the nearest header that is really shifted, starting with the element itself. The
  // viewport must be an ancestor of the element, since the walk relies on meeting it before it
  // runs out of parents.
  for (NodeIndex at = element; at != viewport; at = *tree_.parent(at)) {
    const el::Sticky* sticky = sticky_of(at);
    if (!sticky || sticky->edge != el::Sticky::Edge::Top || !(records_.sticky_shifts[at] > 0)) {
      continue;
    }
    // A sticky distance is in unscaled points: a header drawn 24 below the top at scale 2 is
    // frozen at 12.
    return Keep::Header{tree_[at].path,
                        {.distance = drawn_top(at, viewport) / records_.scale_of(tree_, viewport),
                         .stuck_shadows = sticky->stuck_shadows}};
  }
  return std::nullopt;
}

std::optional<Keep::Row> ScrollHolds::virtual_row(NodeIndex element, NodeIndex viewport) const {
  // The row is the node whose parent is a virtual list. The innermost list wins, and the offset is
  // 0 when the element is the row itself.
  for (NodeIndex at = element; at != viewport; at = *tree_.parent(at)) {
    const KeyPath& list = tree_[*tree_.parent(at)].path;
    if (!scroll_.lists.contains(list)) continue;
    return Keep::Row{list, std::string(tree_[at].key().value_or("")),
                     tree_[element].rect.y - tree_[at].rect.y};
  }
  return std::nullopt;
}

// Applying.

void ScrollHolds::apply_keeps() {
  constexpr auto kPass = CommitBudget::Use::Hold;
  budget_.begin_request(kPass);
  while (!keeps.empty()) {
    auto ticket = budget_.ticket(kPass);
    if (!ticket) return;
    tracks_.step_scroll(0);
    bool moved = false;
    // `|=` does not short-circuit, so each keep is applied even after another has moved its
    // viewport.
    for (const Keep& keep : keeps) moved |= apply(keep, budget_.spent(kPass) == 1);
    // Another commit is worth its ticket only if an offset moved and some list now needs other
    // rows mounted. Otherwise the offsets are as good as they will get.
    if (!moved || !scroll_.any_wants_window()) return;
    recommit_.recommit(std::move(*ticket));
  }
}

/// Answers whether it scrolled. A mounted element is left to `follow`, which sees where it is
/// drawn.
bool ScrollHolds::apply(const Keep& keep, bool first_pass) {
  const auto viewport = tree_.find(keep.viewport);
  if (!viewport || !tree_[*viewport].scrolls_y()) return false;
  ScrollState* state = scroll_.state_of(*viewport);
  if (!state) return false;
  if (const auto element = tree_.find(keep.element)) {
    // `step_vertical_axis` places a pinned viewport at its end or cap, which would undo the hold
    // while rows grow.
    if (viewport_if(element, keep.viewport) && scroll_.content().content_grows(*viewport)) {
      state->pinned = false;
    }
    return false;
  }

  const ListState* list = keep.row ? lookup(scroll_.lists, keep.row->list) : nullptr;
  const auto row = list ? list->rows.index_of(keep.row->key) : std::nullopt;
  if (!row) return false;
  // The element has no node, so its top is added up from the list's figures: a list top of 50,
  // padding of 10, a prefix of 900 and 30 into the row give 990.
  const double top = static_cast<double>(list->rows.list_top) + list->rows.pad_top +
                     list->rows.prefix(*row) + keep.row->offset;
  const double offset = std::clamp(top - keep.distance, 0.0, state->y.end);
  // Makes the next `step_vertical_axis` treat this as scrolling by the user, so that no glide to
  // the settled end starts while rows are busy. It precedes the early return so that it also holds
  // when the offset is already right.
  state->wheel_input = true;
  // The first pass jumps regardless; later ones need at least half a point, which lets the loop in
  // `apply_keeps` come to an end.
  if (!first_pass && std::abs(offset - state->y.offset) < 0.5) return false;
  state->jump_y(offset, tree_[*viewport].sticks_to_bottom());
  return true;
}

// Following.

bool ScrollHolds::follow() {
  // Done before correcting, so that a keep which yields to the end does not move its viewport once
  // more.
  std::erase_if(keeps, [&](const Keep& keep) { return end_takes_over(keep); });
  bool moved = false;
  for (const Keep& keep : keeps) moved |= follow(keep);
  for (const Reveal& reveal : reveals) moved |= follow(reveal);
  // Until the next paint, a keep that has just moved its viewport looks as if it had drifted.
  if (!moved) std::erase_if(keeps, [&](const Keep& keep) { return overtaken(keep); });
  return moved;
}

bool ScrollHolds::follow(const Keep& keep) {
  const auto element = tree_.find(keep.element);
  const auto viewport = viewport_if(element, keep.viewport);
  if (!viewport || !(records_.scales[*viewport] > kSmallestScale)) return false;
  // Positive when the element is drawn too low. Held at 120 and drawn at 150 with scale 2, it has
  // drifted 15, and an offset of 400 becomes 415.
  const double drift =
      (drawn_top(*element, *viewport) - keep.distance) / records_.scales[*viewport];
  ScrollState& state = *scroll_.state_of(*viewport);
  const PaintedScroll shown = records_.painted_scroll(tree_[*viewport].id);
  const double offset = std::clamp(shown_offset(state, shown) + drift, 0.0, state.y.end);
  // The second test catches a viewport stopped by the clamp: the drift remains, but the offset
  // cannot change, and answering true would ask for one repaint after another.
  if (std::abs(drift) < kLeastDrift || std::abs(offset - state.y.offset) < 1e-5) return false;
  state.jump_y(offset, tree_[*viewport].sticks_to_bottom() && drift >= 0);
  return true;
}

bool ScrollHolds::follow(const Reveal& reveal) {
  const auto target = targets_.find(reveal.target);
  const auto viewport = target ? viewport_if(target->node, reveal.viewport) : std::nullopt;
  if (!viewport || !(records_.scales[*viewport] > kSmallestScale)) return false;
  const auto cover = targets_.stuck_cover(*viewport, target->node);
  if (!cover) return false;

  const Node& node = tree_[*viewport];
  const float scale = records_.scales[*viewport];
  ScrollState& state = *scroll_.state_of(*viewport);
  const double extent = records_.drawn_box(tree_, *viewport).value_or(node.rect).height / scale;
  const RevealView view{state.y.offset, extent, state.y.end, node.scroll()->reveal_margin};
  Stretch drawn = drawn_stretch(*target, *viewport).below_cover(*cover);
  const PaintedScroll shown = records_.painted_scroll(node.id);
  // Goes from drawn points below the viewport's top to offsets in the content: a start of 60 at
  // scale 2 with 300 shown becomes 330.
  drawn = {drawn.start / scale + shown_offset(state, shown), drawn.length / scale};
  const double offset = view.offset_showing(drawn, reveal.target.center);

  // A running glide is given a new aim instead of a jump, and just when the aim has really
  // shifted. It answers false because the glide moves the offset by itself in later steps.
  if (state.y.gliding) {
    const auto aim = state.y.glide_target;
    if (!aim || std::abs(offset - *aim) >= kLeastDrift) {
      state.y.glide_to(offset, state.glide_spring.duration);
    }
    return false;
  }
  const bool growing = scroll_.content().content_grows(*viewport);
  // While rows grow, the end keeps moving. A viewport left pinned would go with it and leave the
  // target behind.
  if (growing) state.pinned = false;
  if (std::abs(offset - state.y.offset) < kLeastDrift) return false;
  state.jump_y(offset, node.sticks_to_bottom() && !growing);
  return true;
}

/// A held header whose fold is as good as over yields to a viewport that follows its end.
bool ScrollHolds::end_takes_over(const Keep& keep) const {
  const auto* track = keep.header ? lookup(motion_.grows, keep.header->folding_row) : nullptr;
  if (!track || !track->scroll_follow) return false;
  const auto viewport = tree_.find(keep.viewport);
  const ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
  // Weighs the part of the fold that scrolling does not take up. With `scroll_follow` at 0.75, 10
  // points to go leave 2.5 and the keep stays; 1 point leaves 0.25 and it yields.
  return state && state->pinned &&
         (1 - *track->scroll_follow) * (track->current - track->target) < 0.5f;
}

/// The viewport is at its end and still cannot bring the element back up.
bool ScrollHolds::overtaken(const Keep& keep) const {
  const auto element = tree_.find_or_leaving(keep.element);
  // An element that is nowhere in the tree cannot be compared, so its keep is left for `finish` to
  // drop.
  if (!element) return false;
  const auto viewport = vertical_viewport_above(tree_, *element);
  if (!viewport) return true;
  const ScrollState* state = scroll_.state_of(*viewport);
  return state && state->pinned && drawn_top(*element, *viewport) > keep.distance + 0.5f;
}

void ScrollHolds::finish() {
  std::erase_if(keeps, [&](const Keep& keep) {
    const auto viewport = viewport_if(tree_.find(keep.element), keep.viewport);
    return !viewport || !layout_motion_.settling_within(*viewport);
  });
  std::erase_if(reveals, [&](const Reveal& reveal) {
    const auto viewport = tree_.find(reveal.viewport);
    const ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
    // Covers two cases in one: without a state the reveal is dropped, and during a glide it stays
    // even if the layout has settled.
    if (!state || state->y.gliding) return !state;
    const auto target = targets_.find(reveal.target);
    return !target || !viewport_if(target->node, reveal.viewport) ||
           !layout_motion_.settling_within(*viewport);
  });
}

// Growth rows.

void ScrollHolds::row_lifted(NodeIndex viewport, NodeId row, float amount) {
  const auto lifted = tree_.index_of(row);
  for (Keep& keep : keeps) {
    const auto element = tree_.find(keep.element);
    // Elements up to the lifted row in tree order move up with the scrolling, so their held
    // distance shrinks: 120 becomes 100 for 10 points at scale 2. If the row has no node, nothing
    // matches, as a filled optional is greater than an empty one.
    if (keep.viewport == tree_[viewport].path && element && element <= lifted) {
      keep.distance -= amount * drawn_scale(keep.viewport);
    }
  }
}

void ScrollHolds::row_slid(NodeId row, float amount) {
  for (Keep& keep : keeps) {
    if (keep.header && keep.header->folding_row == row) {
      // Moves the held distance along with the slide; otherwise `follow` would take the slide for
      // drift and scroll it away.
      keep.distance += amount * drawn_scale(keep.viewport);
    }
  }
}

void ScrollHolds::reveal_end_at(const KeyPath& viewport, const KeyPath& last_row) {
  const auto held = std::ranges::find(reveals, viewport, &Reveal::viewport);
  if (held == reveals.end() || !held->at_end) return;
  held->target.key = last_row.str();
  held->target.scope.reset();
}

// Questions.

void ScrollHolds::hold_revealing_viewports() {
  for (auto& [id, state] : scroll_.states) {
    const auto viewport = tree_.index_of(id);
    // Written for each state, false included, so the flag clears once a reveal has gone.
    state.held = viewport && reveals_in(tree_[*viewport].path);
  }
}

void ScrollHolds::drop_all() {
  keeps.clear();
  reveals.clear();
}

bool ScrollHolds::keeps_in(const KeyPath& viewport) const {
  return std::ranges::find(keeps, viewport, &Keep::viewport) != keeps.end();
}

bool ScrollHolds::reveals_in(const KeyPath& viewport) const {
  return std::ranges::find(reveals, viewport, &Reveal::viewport) != reveals.end();
}

const el::Sticky* ScrollHolds::sticky_of(NodeIndex index) const {
  // A frozen header comes before the node's own setting, even if the node is no longer sticky. The
  // pointer may lead into `keeps`, so it must not be used after that list changes.
  for (const Keep& keep : keeps) {
    if (keep.header && keep.header->path == tree_[index].path) return &keep.header->sticky;
  }
  return tree_[index].extras->sticky.get();
}

bool ScrollHolds::any_sticky() const {
  // The summary covers just the tree, so headers frozen by keeps are counted separately.
  return tree_.summary().any_sticky ||
         std::ranges::any_of(keeps, [](const Keep& keep) { return keep.header.has_value(); });
}

std::optional<NodeIndex> ScrollHolds::viewport_if(std::optional<NodeIndex> element,
                                                  const KeyPath& path) const {
  const auto viewport = element ? vertical_viewport_above(tree_, *element) : std::nullopt;
  // Callers dereference `state_of` on the result without a check, and this test is what allows it.
  // An element that now lies in another viewport gives nothing.
  const bool found = viewport && tree_[*viewport].path == path && scroll_.state_of(*viewport);
  return found ? viewport : std::nullopt;
}

/// Paint records no box for what it skips, which then counts as lying where it is laid out.
float ScrollHolds::drawn_top(NodeIndex element, NodeIndex viewport) const {
  const auto box = records_.drawn_box(tree_, element);
  const auto view = records_.drawn_box(tree_, viewport);
  if (box && view) return box->y - view->y;
  // Laid-out places ignore scrolling, so the painted offset is taken off first: an element at 500
  // in a viewport at 100, scrolled by 250, is drawn 300 down at scale 2.
  const float scrolled =
      scroll_.state_of(viewport) ? records_.painted_scroll(tree_[viewport].id).offset.y : 0;
  return (tree_[element].rect.y - tree_[viewport].rect.y - scrolled) *
         records_.scale_of(tree_, viewport);
}

Stretch ScrollHolds::drawn_stretch(const RevealTarget& target, NodeIndex viewport) const {
  const float top = drawn_top(target.node, viewport);
  const float scale = records_.scale_of(tree_, target.node);
  const auto box = records_.drawn_box(tree_, target.node);
  // The drawn box stands for the whole node. A highlight is a part of it, so it is placed by its
  // own rectangle, measured from the node's top.
  if (box && !target.highlight) return {top, box->height};
  return {top + scale * (target.rect.y - tree_[target.node].rect.y), scale * target.rect.height};
}

float ScrollHolds::drawn_scale(const KeyPath& viewport) const {
  const auto index = tree_.find(viewport);
  return index ? records_.scale_of(tree_, *index) : 1;
}

}  // namespace weft::runtime
