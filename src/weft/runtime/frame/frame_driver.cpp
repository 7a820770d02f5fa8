/*
 * Cuts the host's interval into frame steps at timer wakes, and decides for a resting window
 * whether to draw, poll or sleep. frame_split() holds input back until the last step of the
 * interval. Between frames poll_alone() runs the application without a commit: its requests are
 * merged into the pending transaction, which the next frame step takes over, and a change marks
 * the view dirty. Wake requests are counted from a base time that the caller chooses, because a
 * latched timer frame schedules them late.
 */
#include "weft/runtime/frame/frame_driver.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "weft/runtime/frame/frame_step.h"
#include "weft/runtime/host/action_queue.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/state/help_state.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {

void FrameDriver::frame_split(double idle, double frame) {
  ledger_.begin_frame(Passkey<FrameDriver>(lifecycle_));
  const double end = timeline_.clock() + idle + frame;
  if (!next_cut(end)) return step_.run(idle, frame, end);

  // Idle time is used up before frame time. From clock 10 with 0.5 idle and 0.1 frame, a cut at
  // 10.2 gives a step of 0.2 idle, and the last step gets the remaining 0.3 idle and 0.1 frame.
  const auto step_to = [&](double time) {
    const double length = time - timeline_.clock();
    const double idle_part = std::min(length, idle);
    idle -= idle_part;
    step_.run(idle_part, length - idle_part, time);
  };

  // Input arrives at the end of the interval, so the steps before it must not see it.
  std::vector<Queued> input;
  actions_.take(input);
  const bool hover_waits = std::ranges::any_of(input, [](const Queued& entry) {
    return std::holds_alternative<action::HoverChange>(entry.action);
  });
  while (const auto cut = next_cut(end)) {
    step_to(*cut);
    // A leave must not overtake its enter.
    if (hover_waits) {
      // Hover changes queued by the step just run go behind the held ones. Left in the queue, they
      // would come before them, as append() adds the held input at the end.
      std::ranges::move(actions_.take_kind<action::HoverChange>(), std::back_inserter(input));
    }
  }
  actions_.append(std::move(input));
  step_to(end);
}

// The cut lies at least kShortestTimerGap past the clock, so each step makes headway even if a
// wake is overdue. A wake at or after `end` needs no cut, as the last step reaches it.
std::optional<double> FrameDriver::next_cut(double end) const {
  const auto wake = timeline_.next_wake();
  if (timeline_.is_real() || !wake) return std::nullopt;
  const double cut = std::max(*wake, timeline_.clock() + Timeline::kShortestTimerGap);
  return cut < end ? std::optional(cut) : std::nullopt;
}

bool FrameDriver::stale() const {
  return invalidation_.dirty() || invalidation_.relayout() || invalidation_.live_text_resized() ||
         !actions_.empty() || has_frame_work(transactions_.pending.requests);
}

bool FrameDriver::update_if(const el::Handler<bool(el::Tx&)>& change) {
  el::Tx tx = transactions_.open();
  const bool changed = change(States{app_.state}, tx);
  // Worked out before finish(), which takes the transaction away.
  const bool needs_frame = changed || has_frame_work(tx.requests) || tx.requests.frame_request ||
                           transactions_.changes_settings(tx.requests);
  transactions_.finish(std::move(tx));
  if (changed) marks_.mark_dirty(Invalidation::ViewKey(Passkey<FrameDriver>(lifecycle_)));
  return needs_frame;
}

RestingWake FrameDriver::resting_wake() {
  // Polls only if no frame is due, since a frame step does its own polling.
  if (has_work_for_a_frame()) return RestingWake::Draw;
  const bool changed = poll_alone();
  const bool wakes_at_once = std::ranges::count(transactions_.pending.requests.wake_after, 0.0) > 0;
  return changed || wakes_at_once || outbox_.frame_request() ? RestingWake::Polled
                                                             : RestingWake::Sleep;
}

bool FrameDriver::has_work_for_a_frame() const {
  // A help deadline counts only while it is still more than a microsecond ahead.
  const bool help_waits = help_.deadline > timeline_.clock() + 1e-6;
  const bool timer_waits = timeline_.motion_wait || timeline_.wake_due(timeline_.clock()) ||
                           hover_.has_delays() || help_waits;
  const bool host_waits =
      outbox_.frame_request() || outbox_.drag_out() || !outbox_.drag_out_ends().empty();
  return step_.animating() || stale() || invalidation_.settle() || timer_waits || host_waits ||
         live_.wants_frame();
}

void FrameDriver::resting_wake_frame(bool latch) {
  // A latched frame leaves the pending wakes unscheduled. If it is cancelled, they are scheduled
  // from the time that unlatch_timer_frame() returns, not from the moment of cancelling.
  if (latch) return timeline_.latch_timer_frame();
  schedule_pending_wakes(timeline_.clock());
}

void FrameDriver::cancel_timer_frame() {
  if (const auto latched_at = timeline_.unlatch_timer_frame()) schedule_pending_wakes(*latched_at);
}

bool FrameDriver::poll_hidden() {
  // The latched frame has no wake due yet, so it is given up without polling, and the answer
  // covers only work that was already waiting.
  if (timeline_.timer_frame_latched() && !timeline_.wake_due(timeline_.now())) {
    cancel_timer_frame();
    return invalidation_.dirty() || has_frame_work(transactions_.pending.requests);
  }
  const bool changed = poll_alone();
  schedule_pending_wakes(timeline_.clock());
  return changed;
}

bool FrameDriver::poll_alone() {
  timeline_.forget_timer_frame();
  timeline_.advance_to(timeline_.clock());
  // Wakes asked for earlier reach the timeline before the due ones are dropped, so that one
  // already due is spent on this poll.
  schedule_pending_wakes(timeline_.clock());
  timeline_.drop_due_wakes();
  if (!app_.poll) return false;

  el::Tx tx = transactions_.open();
  const bool changed = app_.poll(States{app_.state}, tx, timeline_.clock());
  if (changed) marks_.mark_dirty(Invalidation::ViewKey(Passkey<FrameDriver>(lifecycle_)));
  const bool changes_settings = transactions_.changes_settings(tx.requests);
  transactions_.latch(tx);
  const bool needs_frame = changed || changes_settings || has_frame_work(tx.requests);
  // Merged last, because the move empties the transaction that the lines above still read.
  transactions_.pending.merge(std::move(tx));
  return needs_frame;
}

void FrameDriver::schedule_pending_wakes(double base) {
  timeline_.wake_after(transactions_.pending.requests.wake_after, base);
}

}  // namespace weft::runtime
