/*
 * Advances scroll offsets and slack by one frame. An axis either glides on a spring towards a
 * target or coasts on momentum, and is then clamped between 0 and its end. The vertical step first
 * takes its end and cap from the content, since both decide where a pinned viewport sits and when
 * a free one pins again. Slack is stepped separately: it absorbs movement of the presented edges
 * while pinned, and eases away once growth has paused.
 */
#include "weft/runtime/scroll/scroll_physics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace weft::runtime {
namespace {

using weft_motion::GrowTrack;

/// Of momentum, per second.
constexpr float kFriction = 2.002f;
/// An offset this close to the end counts as being there.
constexpr double kAtEnd = 0.5;
/// How long rows must have stopped growing before the slack eases back, in seconds.
constexpr double kQuietTime = 0.12;

bool coasts(const ScrollAxisState& axis) {
  return std::abs(axis.velocity) > 1;
}

bool glide(ScrollAxisState& axis, weft_motion::Spring spring, float seconds) {
  // Capped at the current end, so a glide whose content shrinks on the way aims for the new end.
  const double target = std::min(axis.glide_target.value_or(axis.end), axis.end);
  const auto next =
      spring.sample(static_cast<float>(axis.offset - target), axis.glide_velocity, 0, seconds);
  const bool at_end_already = axis.offset >= axis.end && target >= axis.end;
  // Distance and speed must both be small, or a spring swinging through its target would be cut
  // off there.
  if (at_end_already || (std::abs(next.value) < 0.1f && std::abs(next.velocity) < 4)) {
    axis.offset = target;
    axis.stop();
    return false;
  }
  axis.offset = target + next.value;
  axis.glide_velocity = next.velocity;
  return true;
}

bool coast(ScrollAxisState& axis, float seconds) {
  if (!coasts(axis)) {
    axis.velocity = 0;
    return false;
  }
  const float decay = std::exp(-kFriction * seconds);
  // The exact integral of the decaying velocity, so the distance does not depend on the frame
  // rate: 1000 points per second coast about 499.5 in all.
  axis.offset += axis.velocity * (1 - decay) / kFriction;
  // Tests the edge that lies ahead, so momentum leading away from an edge is not cancelled.
  const bool hits_edge = axis.velocity < 0 ? axis.offset <= 0 : axis.offset >= axis.end;
  axis.velocity = hits_edge ? 0 : axis.velocity * decay;
  return true;
}

/// Gliding to where the content will end looks better than being dragged there by the rows.
void ease_to_settled_end(ScrollState& state, const VerticalContent::Rows& rows, double overflow) {
  ScrollAxisState& y = state.y;
  // A glide that was stopped elsewhere must not be taken up again here.
  state.shrink_glide &= y.gliding;
  // Remembers scrolling by the user until the rows are no longer busy. It reads `wheel_input`, so
  // it has to run before `step_vertical_axis` clears that flag.
  state.user_scrolled_busy =
      rows.busy && (state.user_scrolled_busy || state.wheel_input || coasts(y));
  const bool allowed = rows.may_glide && !state.user_scrolled_busy;

  if (state.shrink_glide) {
    state.shrink_glide = allowed && y.offset > rows.settled_end;
    y.gliding = state.shrink_glide;
    // With an overflow of 500 that will settle at 400, an unpinned viewport at 450 starts gliding
    // to 400 before the rows get there.
    y.glide_target = y.gliding ? std::optional(rows.settled_end) : std::nullopt;
  } else if (rows.busy && allowed && !y.gliding && !state.pinned && y.offset <= overflow &&
             y.offset - rows.settled_end > kAtEnd) {
    state.shrink_glide = y.gliding = true;
    y.glide_target = rows.settled_end;
    y.glide_velocity = 0;
    state.glide_spring = ScrollState::kDefaultGlide;
  }
}

float edge_movement(const Rect& before, const SlackFrame& frame) {
  // How far the bottom moved down, less any downward move of the top. A bottom going from 600 to
  // 640 and a top from 0 to 10 give 30; with short content ending at 620 it is 10.
  const float limit = frame.short_content_bottom.value_or(INFINITY);
  const Rect& now = frame.presented;
  return std::min(now.bottom(), limit) - std::min(before.bottom(), limit) -
         std::max(now.y - before.y, 0.0f);
}

void ease_slack(Slack& slack, const SlackFrame& frame, const weft_motion::GrowthSpec& spec) {
  if (!slack.easing) {
    if (frame.growing || frame.now - slack.started_at < kQuietTime) return;
    slack.easing = true;
    slack.substep_time = slack.track.velocity = slack.track.time = 0;
  }
  // The limit of one second bounds the number of substeps after a long stall; what is left below a
  // full substep carries over to the next frame.
  slack.substep_time = std::min(slack.substep_time + frame.seconds, 1.0f);
  for (; slack.substep_time >= GrowTrack::step_seconds;
       slack.substep_time -= GrowTrack::step_seconds) {
    slack.track.step(spec, false);
  }
}

}  // namespace

bool step_axis(ScrollAxisState& axis, weft_motion::Spring glide_spring, float seconds) {
  const bool moving = axis.gliding ? glide(axis, glide_spring, seconds) : coast(axis, seconds);
  axis.offset = std::clamp(axis.offset, 0.0, axis.end);
  return moving;
}

bool step_vertical_axis(ScrollState& state, const VerticalContent& content, float seconds) {
  ScrollAxisState& y = state.y;
  state.hold_cap.reset();
  if (content.rows) {
    ease_to_settled_end(state, *content.rows, content.overflow);
    if (content.rows->busy) state.hold_cap = content.rows->settled_end;
  }
  state.user_moving = std::exchange(state.wheel_input, false) || coasts(y) || coasts(state.x);
  y.end = std::max(content.overflow, 0.0);
  const double cap = state.hold_cap.value_or(y.end);

  if (content.sticks && state.pinned) {
    // With an end of 500 and a cap of 400, an offset of 400 stays put, while 450 is past the cap
    // and goes to 500.
    y.offset = y.offset <= cap + 1e-6 ? std::min(cap, y.end) : y.end;
    y.stop();
    return false;
  }
  const bool moving = step_axis(y, state.glide_spring, seconds);
  if (content.sticks && !coasts(y) && (!content.rows || content.rows->may_pin)) {
    // Half a point from the end is normally enough to pin. While a cap lies well below the end,
    // the viewport must practically touch it, since pinning there leads to the end rather than the
    // cap.
    state.pinned = y.offset >= y.end - (cap < y.end - kAtEnd ? 0.001 : kAtEnd);
  }
  return moving;
}

bool step_slack(ScrollState& state, const SlackFrame& frame, const weft_motion::GrowthSpec& spec) {
  Slack& slack = state.slack;
  float& amount = slack.track.current;
  const float before = amount;
  if (!state.pinned && amount <= 0 && !slack.moving) {
    // Forgets the old rectangle, so that pinning later does not count everything that moved in
    // between.
    slack.previous.reset();
    return false;
  }

  if (frame.growing) {
    slack.started_at = frame.now;
    slack.easing = false;
    slack.track.velocity = 0;
  }
  if (state.pinned) {
    const bool absorbs = slack.previous && frame.painted_stuck && !slack.awaits_placement;
    const float movement = absorbs ? edge_movement(*slack.previous, frame) : 0;
    // Growth uses up slack and a falling edge adds to it: 12, less 5 grown, plus 8 of movement,
    // gives 15.
    amount = std::max(amount - frame.grown + movement, 0.0f);
  }
  slack.previous = frame.presented;
  // Edge movement is ignored until the presented box has met its laid-out place; from the next
  // frame on it counts.
  slack.awaits_placement &= std::abs(frame.presented.y - frame.laid_out.y) >= 0.01f ||
                            std::abs(frame.presented.bottom() - frame.laid_out.bottom()) >= 0.01f;

  if (amount > 1.0f / 128) ease_slack(slack, frame, spec);
  if (amount <= 1.0f / 128) {
    slack.track = {};
    slack.easing = false;
  }
  // Compared with the amount at the start, so the frame in which the slack vanishes still reports
  // a change.
  slack.moving = std::abs(amount - before) > 1e-5f;
  return amount > 0 || slack.moving;
}

}  // namespace weft::runtime
