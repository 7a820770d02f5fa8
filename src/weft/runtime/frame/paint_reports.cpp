/*
 * Tells watching elements where they were drawn and how far they are scrolled.
 * call_scroll_watchers() runs before the paint and calls handlers directly, whereas report() runs
 * after it, publishes live rectangles and queues actions. Scroll positions, edges and drawn
 * rectangles are remembered, so that only a difference is reported. A true result from report()
 * makes the motion step ask for another frame.
 */
#include "weft/runtime/frame/paint_reports.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/el/layout_read.h"
#include "weft/runtime/commit/layout_reads.h"
#include "weft/runtime/flight/text_flights.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

/// Stores `now`, and answers whether that was news.
template <class T>
bool note(std::optional<T>& reported, const T& now) {
  // An empty optional differs from each value, so the first call is news; the same value again is
  // not.
  return std::exchange(reported, now) != now;
}

/// What places a node: the element that it is anchored to, or its parent.
std::optional<NodeIndex> placer_of(const NodeTree& tree, NodeIndex index) {
  const Cold<el::Anchor>& anchor = tree[index].extras->anchor;
  const auto target = anchor ? tree.find_named(anchor->key) : std::nullopt;
  // An anchor counts only if its target has a lower index, so following anchors alone cannot lead
  // at_rest() round in a circle. Otherwise the parent places the node.
  return target && *target < index ? target : tree.parent(index);
}

}  // namespace

bool PaintReports::call_scroll_watchers() {
  bool called = false;
  for (NodeIndex index : tree_.watchers()) {
    const auto& on_scroll = tree_[index].handlers->watch->on_scroll;
    // Without a handler the state is not even looked up, and the null check below skips the node.
    ScrollState* state = on_scroll ? scroll_.state_of(index) : nullptr;
    if (!state) continue;
    const auto points = [](double x, double y) { return Vec2{float(x), float(y)}; };
    // The vertical position includes the current slack, so a change in slack alone is reported
    // too.
    const el::ScrollPos position{
        points(state->x.offset, state->y.offset + state->slack.track.current),
        points(state->x.end, state->y.end)};
    if (!note(state->reported_position, position)) continue;
    on_scroll(position);
    called = true;
  }
  return called;
}

bool PaintReports::report() {
  // Changed rectangles ask for another frame only if the live latch wants one.
  bool more = publish_rects() && live_.wants_frame();
  for (NodeIndex index : tree_.watchers()) report_scroll_edges(index);
  more |= scroll_.report_visible_rows();
  for (bool screen : {false, true}) reads_.report_rects(budget_.reads_exhausted(), screen);
  more |= report_drawn();
  return more;
}

bool PaintReports::publish_rects() {
  bool changed = false;
  for (NodeIndex index : tree_.watchers()) {
    if (const auto& cell = tree_[index].handlers->watch->live_rect) {
      // `|=` does not short-circuit, so the remaining cells are set even after one has changed.
      changed |= cell->set(live::lanes_of(records_.boxes[index]));
    }
  }
  return changed;
}

void PaintReports::report_scroll_edges(NodeIndex index) {
  const Node& node = tree_[index];
  const el::Watchers& watch = *node.handlers->watch;
  ScrollState* state = node.scroll() ? scroll_.state_of(index) : nullptr;
  if (!state) return;

  // Within one unit of the end is the end: with an end at 500, an offset of 499 is enough.
  const bool at_end = state->y.offset >= state->y.end - 1;
  if (watch.on_scroll_end && note(state->reported_at_end, at_end)) {
    actions_.push(action::ScrollEnd{node.path, at_end});
  }
  const double end = std::min(state->hold_cap.value_or(state->y.end), state->y.end);
  // The threshold is at least the element's own height. With an end at 2000, a threshold of 200
  // and a height of 600, the element is far from the end while its offset is below 1400.
  const bool beyond = end - state->y.offset > std::max(watch.remaining_threshold, node.rect.height);
  if (watch.on_scroll_remaining && note(state->reported_far_from_end, beyond)) {
    actions_.push(action::ScrollRemaining{node.path, beyond});
  }
}

bool PaintReports::report_drawn() {
  // Forgets nodes that are gone, leaving or no longer listening. Should one of them listen again,
  // its next report counts as a first one.
  std::erase_if(drawn_seen_, [&](const auto& entry) {
    const auto index = tree_.index_of(entry.first);
    return !index || tree_.leaving(*index) || !tree_[*index].handlers->watch->on_drawn;
  });

  bool queued = false;
  for (NodeIndex index : tree_.watchers()) {
    const Node& node = tree_[index];
    if (!node.handlers->watch->on_drawn || !at_rest(index)) continue;
    const Seen now{records_.boxes[index], placement_of(index)};
    const Seen* before = lookup(drawn_seen_, node.id);
    if (before && !el::moved(before->painted, now.painted)) continue;

    // Settled before the insert below, which overwrites the entry that `before` points to. It is
    // true if the node was painted elsewhere though its layout placement is the same; a first
    // report is never still.
    const bool layout_still = before && !el::moved(before->placement, now.placement);
    drawn_seen_.insert_or_assign(node.id, now);
    // With the budget for reads used up, a move that comes from layout is remembered but not
    // reported, which breaks the circle of a handler that moves its own element.
    if (budget_.reads_exhausted() && !layout_still) continue;
    actions_.push_replacing(action::Drawn{node.path, now.painted, layout_still});
    queued = true;
  }
  return queued;
}

bool PaintReports::at_rest(NodeIndex index) const {
  if (text_flights_.lands_on(index)) return false;
  // A node rests only if whatever places it rests too, so the walk goes up through anchors and
  // parents.
  for (std::optional<NodeIndex> at = index; at; at = placer_of(tree_, *at)) {
    if (moves_by_itself(*at)) return false;
  }
  return true;
}

bool PaintReports::moves_by_itself(NodeIndex index) const {
  using enum weft_motion::PropId;
  const NodeId id = tree_[index].id;
  for (auto prop : {Frame, Travel, Presence, Offset, Scale, Zoom, PressScale, Rotation}) {
    if (scene_.store().is_animating(id, prop)) return true;
  }
  if (const auto* row = lookup(motion_.grows, id)) {
    // Being near the target is not enough: a row that passes it at a speed of 3 is close but still
    // moving.
    const bool arrived = std::abs(row->current - row->target) <= 1.0f / 128;
    if (!arrived || std::abs(row->velocity) > 0.5f || row->lift() > 0.01f) return true;
  }
  if (const Stack* stack = lookup(motion_.stacks, id); stack && stack->moving) return true;
  const ScrollState* state = lookup(scroll_.states, id);
  return state && (state->slack.track.current > 0 || state->y.gliding);
}

// Not a place on the screen but a value to compare between frames, built from layout and styling
// without scroll offsets. Rotation is added to both coordinates so that a turn shows up as a
// shift: 10 more of it moves the result by 10 each way.
Rect PaintReports::placement_of(NodeIndex index) const {
  float scale = 1;
  Vec2 shift;
  for (NodeIndex at : tree_.up_from(index)) {
    const el::Visual& visual = tree_[at].visual;
    const Vec2 pivot = visual.cold->origin.value_or(Vec2{0.5f, 0.5f}) - Vec2{0.5f, 0.5f};
    scale *= tree_[at].factors.scale;
    shift += visual.offset + pivot + Vec2{visual.rotation, visual.rotation};
  }
  return tree_[index].rect.scaled(scale).translated(shift);
}

}  // namespace weft::runtime
