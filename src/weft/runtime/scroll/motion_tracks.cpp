/*
 * Advances row heights and scroll positions through time, and reports whether more frames are
 * needed. `step_growth` moves the tracks of each stack in fixed steps, handing lift and slides to
 * the scroll state and the holds as it goes. `step_scroll` then fits each viewport to its content,
 * using the stack's `busy`, `growing` and `grown` as the growth step left them. `grown` adds up
 * across growth steps until `step_vertical` takes it for the slack.
 */
#include "weft/runtime/scroll/motion_tracks.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/runtime/scroll/scroll_content.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/scroll/scroll_physics.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft_motion/scene/scene.h"

namespace weft::runtime {
namespace {

using weft_motion::GrowTrack;

constexpr float kStep = GrowTrack::step_seconds;

}  // namespace

bool MotionTracks::step_growth(float seconds) {
  if (motion_.stacks.empty()) return false;
  // If 2.5 steps are due, two run and half a step waits in `leftover_`. The remainder is worked
  // out before the cap on `steps`, so time beyond the cap is dropped and not caught up later. The
  // clamp absorbs rounding errors.
  const float due = std::floor((seconds + leftover_) / kStep);
  leftover_ = std::clamp(seconds + leftover_ - due * kStep, 0.0f, kStep);
  const int steps = static_cast<int>(std::min<float>(due, GrowTrack::steps_per_second));

  bool busy = false;
  for (auto& [id, stack] : motion_.stacks) {
    const auto index = tree_.index_of(id);
    if (!index) continue;
    step_stack(stack, *index, steps);
    busy |= stack.busy();
  }
  return busy;
}

void MotionTracks::step_stack(Stack& stack, NodeIndex index, int steps) {
  // Both flags are rebuilt from nothing on each call. A deferred height counts as motion although
  // no row moves yet, since frames must keep coming until its time is reached.
  stack.growing = false;
  stack.moving = !stack.deferred.empty();
  for (std::size_t position = 0; position < stack.rows.size(); ++position) {
    GrowTrack* track = lookup(motion_.grows, stack.rows[position]);
    if (track) step_row(stack, index, position, *track, steps);
  }
  if (!stack.leaving.empty()) drop_collapsed_rows(stack);
}

void MotionTracks::step_row(Stack& stack, NodeIndex index, std::size_t position, GrowTrack& track,
                            int steps) {
  // `leaving` holds the time at which a row starts to close; until the clock reaches it, the row
  // keeps its height. This runs even when `steps` is 0.
  const NodeId row = stack.rows[position];
  const el::GrowthSpec& spec = *tree_[index].extras->growth;
  if (const double* from = lookup(stack.leaving, row); from && *from <= motion_.clock) {
    if (motion_.reduced_motion) track = GrowTrack::at(0);
    track.retarget(0);
  }

  // Read after a leaving row may have been set to 0 for reduced motion, so that jump does not
  // count in `gained`.
  const float before = track.current;
  // Only the stack's last row is held to the lower top speed.
  const bool is_last = position + 1 == stack.rows.size();
  for (int left = steps; left > 0; --left) {
    // The moment at which this step begins, with the time still in `leftover_` left out. A
    // deferred height thus takes effect at the same step however the frames divide the time, and
    // `extract` makes sure that it is applied once.
    const double time = motion_.clock - leftover_ - static_cast<double>(left) * kStep;
    if (!stack.deferred.empty() && stack.settle_until <= time) {
      if (const auto waiting = stack.deferred.extract(row)) track.retarget(waiting.mapped());
    }
    track.step(spec, is_last);
  }
  const float gained = track.current - before;

  // `settled_lift` is cleared as it is read, so that the same lift is not scrolled by twice.
  if (const float lift = std::exchange(track.settled_lift, 0); lift > 0) {
    scroll_by_lift(index, row, lift);
  }
  // A row that shrinks by 8 with a `scroll_follow` of 0.25 reports a slide of 2.
  if (track.scroll_follow) holds_.row_slid(row, -gained * *track.scroll_follow);
  if (track.at_rest()) track.scroll_follow.reset();

  stack.grown += std::max(gained, 0.0f);
  stack.growing |= track.is_growing();
  stack.moving |= !track.at_rest() || track.current != track.target || std::abs(gained) > 1e-5f;
  // `|=` evaluates its right side even if `moving` is already true; with `||` the slides would
  // stop advancing.
  stack.moving |= stack.slides.step(row, track, steps, spec.spring);
}

// Runs after the loop over the rows, as it shortens the list that the loop indexes. A row goes
// only if it is both collapsed and in `leaving`; one that merely has no height stays. The test for
// collapse comes first because `leaving.erase` already changes the stack.
void MotionTracks::drop_collapsed_rows(Stack& stack) {
  std::erase_if(stack.rows, [&](NodeId row) {
    const GrowTrack* track = lookup(motion_.grows, row);
    const bool collapsed = !track || (track->current <= 0.01f && track->target <= 0);
    if (!collapsed || stack.leaving.erase(row) == 0) return false;
    motion_.grows.erase(row);
    stack.offsets.erase(row);
    return true;
  });
  stack.slides.keep(stack.rows);
}

// What a row had carried as lift has become real height above the view.
void MotionTracks::scroll_by_lift(NodeIndex stack, NodeId row, float lift) {
  const auto viewport = vertical_viewport_above(tree_, stack);
  ScrollState* state = viewport ? scroll_.state_of(*viewport) : nullptr;
  // A pinned viewport is not shifted by the lift.
  if (!state || state->pinned) return;
  state->y.offset += lift;
  // The end rises with the offset if needed, so that the offset does not lie beyond it: with an
  // offset of 100, an end of 110 and a lift of 30, both become 130.
  state->y.end = std::max(state->y.end, state->y.offset);
  holds_.row_lifted(*viewport, row, lift);
}

bool MotionTracks::step_scroll(float seconds) {
  // Slack runs on time of its own, gathered in `scroll_step_time` and taken here once for all
  // viewports. `seconds` drives the axes only.
  const float slack_seconds = std::exchange(motion_.scroll_step_time, 0);
  const ScrollContent content = scroll_.content();
  bool moving = false;
  for (auto& [id, state] : scroll_.states) {
    const auto index = tree_.index_of(id);
    if (!index || tree_.leaving(*index) || !tree_[*index].scroll()) {
      // Nothing steps it any more, so it must not count as being in motion.
      state.x.stop();
      state.y.stop();
      state.wheel_input = state.user_moving = false;
      continue;
    }
    state.x.end = tree_[*index].scrolls_x() ? std::max(content.overflow_x(*index), 0.0) : 0;
    moving |= step_axis(state.x, state.glide_spring, seconds);
    moving |= step_vertical(*index, seconds, slack_seconds);
  }
  return moving;
}

// The viewport must have a scroll state, which holds for the caller since it walks those states.
bool MotionTracks::step_vertical(NodeIndex viewport, float seconds, float slack_seconds) {
  const Node& node = tree_[viewport];
  ScrollState& state = *scroll_.state_of(viewport);
  const ScrollContent content = scroll_.content();
  const auto rows = node.scrolls_y() ? content.scroll_stack(viewport) : std::nullopt;
  Stack* stack = rows ? lookup(motion_.stacks, tree_[*rows].id) : nullptr;

  VerticalContent view{.overflow = node.scrolls_y() ? content.overflow_y(viewport) : 0,
                       .sticks = node.scrolls_y() && node.sticks_to_bottom()};
  if (stack) {
    // A held viewport may not glide, but it loses the right to pin only while its stack is also
    // growing.
    const bool held = holds_.holds(node.path);
    view.rows = {.settled_end = std::max(content.settled_overflow(viewport), 0.0),
                 .busy = stack->busy(),
                 .may_glide = !held && !motion_.reduced_motion,
                 .may_pin = !(held && stack->growing)};
  }
  const bool moving = step_vertical_axis(state, view, seconds);
  // Returning here leaves `stack->grown` untouched, so growth is kept for the next call that has
  // slack time.
  if (!view.sticks || !(slack_seconds > 0)) return moving;

  const weft_motion::Presented* presented = scene_.presented(node.id);
  // Without a stack or a presented frame, or with reduced motion, slack starts over; only the
  // window size is carried along.
  if (!stack || !presented || motion_.reduced_motion) {
    state.slack = {.window_size = state.slack.window_size};
    return moving;
  }

  const Node& list = tree_[*rows];
  const weft_motion::Presented* presented_list = scene_.presented(list.id);
  const float height = list.local.height - content.stack_excess(*rows);
  SlackFrame frame{.laid_out = node.rect,
                   .presented = presented->rect(),
                   .grown = std::exchange(stack->grown, 0),
                   .growing = stack->growing,
                   .painted_stuck = records_.painted_scroll(node.id).stuck,
                   .now = motion_.clock,
                   .seconds = slack_seconds};
  // Content that does not fill the viewport reports where its bottom is presented. A list at 20
  // with a height of 300 in a viewport of 600 leaves 280 free, so its bottom is passed on. If the
  // list itself was not presented, the viewport's origin is used.
  if (node.local.height - (list.local.y + height) > 0.5f) {
    frame.short_content_bottom = (presented_list ? presented_list : presented)->origin.y + height;
  }
  // `step_slack` stands first so that it runs even when `moving` is already true.
  return step_slack(state, frame, *list.extras->growth) || moving;
}

}  // namespace weft::runtime
