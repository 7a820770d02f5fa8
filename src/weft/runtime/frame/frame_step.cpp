/*
 * Carries out one frame step as a fixed sequence of phases that pass a single Step along. begin()
 * seeds it with the pending transaction, the poll and the action handlers add requests and
 * reasons, and the commit uses them before scroll requests, caret, selection and paint follow.
 * Each phase relies on the earlier ones, so their order must stay. The step leaves behind
 * animating_ and anim_sources_, and the next step reads animating_ to learn whether the window
 * rested in between.
 */
#include "weft/runtime/frame/frame_step.h"

#include <algorithm>
#include <utility>

#include "weft/core/clock_followers.h"
#include "weft/runtime/frame/action_loop.h"
#include "weft/runtime/frame/commit_scheduler.h"
#include "weft/runtime/frame/motion_step.h"
#include "weft/runtime/frame/scroll_requests.h"
#include "weft/runtime/frame/step.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/event_log.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/stage_host.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/tree/node_tree.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/text_system.h"

namespace weft::runtime {

void FrameStep::run(double idle, double frame, double end) {
  const input::time::Scope no_input_time(std::nullopt);

  FrameObserver* observer = app_.observer.get();
  if (observer) observer->frame_begins(!actions_.empty());
  Step step = begin();
  advance_time(step, idle, frame, end);
  poll(step);
  action_loop_.run(step);
  // Done after the poll and the action loop, as both may have added wakes to step.tx.
  timeline_.wake_after(step.tx.requests.wake_after, timeline_.clock());
  // What the poll and the handlers set is shown in this frame.
  step.live_woke |= live_.take_woken();
  live_.latch_texts(step.live_woke);
  scheduler_.commit_if_needed(step);
  scroll_requests_.run(step);
  scheduler_.commit_for_caret(step);
  settle_selection(step);
  move_and_paint(step, frame);
  if (observer) {
    const std::uint32_t shaped = text_.layout_count();
    // The exchange yields the old count while storing the new one: with 40 before and 46 now, the
    // observer hears of 6 layouts.
    observer->built(shaped - std::exchange(layouts_before_, shaped), tree_.size());
  }
  outbox_.open_links(step.links, HostOutbox::LinkKey(Passkey<FrameStep>(lifecycle_)));
  budget_.end_step();
  lifecycle_.end_step();
}

Step FrameStep::begin() {
  if (text_.follow_chosen())
    invalidation_.fonts_changed(Invalidation::FontsKey(Passkey<FrameStep>(lifecycle_)));
  scheduler_.begin_step();
  budget_.begin_step();
  lifecycle_.begin_step();
  // Whatever is asked for outside the step's own transactions from here on waits for the next.
  Step step{std::exchange(transactions_.pending, {})};
  step.lifecycle = &lifecycle_;
  return step;
}

void FrameStep::advance_time(Step& step, double idle, double frame, double end) {
  step.enter(StepPhase::Time);
  // The clock moves first, because catch_up() measures the time left of a motion wait against it.
  timeline_.advance_to(end);
  // Audio and recordings on a virtual clock move with it; videos move as paint pulls them.
  if (!timeline_.is_real()) followers_.step(timeline_.clock());
  step.live_woke = live_.take_woken();
  // animating_ still holds the previous step's answer here, so its negation says that the window
  // rested.
  motion_step_.catch_up(!animating_, idle, frame);
  hover_.fire_due_delays();
}

void FrameStep::poll(Step& step) {
  step.enter(StepPhase::Poll);
  // Keeps the application from being polled twice for one frame. The stage is polled regardless.
  const bool polled_already = timeline_.frame_polled();
  timeline_.drop_due_wakes();

  // Each call fills a transaction of its own, which is then merged into the step's. A true result
  // adds Poll to the reasons for the commit.
  const auto in_transaction = [&](auto call) {
    el::Tx tx = transactions_.open();
    step.changed.add(CommitReason::Poll, call(tx));
    step.tx.merge(std::move(tx));
  };
  if (app_.poll && !polled_already) {
    in_transaction(
        [&](el::Tx& tx) { return app_.poll(States{app_.state}, tx, timeline_.clock()); });
  }
  if (app_.stage) in_transaction([&](el::Tx& tx) { return stage_.poll(tx, timeline_.clock()); });
}

void FrameStep::settle_selection(Step& step) {
  step.enter(StepPhase::Selection);
  // The request is applied before the changes are taken, so that its own effect is among them.
  // This step's action loop has already run, so the pushed actions wait for a later one.
  if (const auto& request = step.tx.requests.select_request) selection_.apply_request(*request);
  for (auto& change : selection_.take_changes()) action_sink_.push(std::move(change));
}

void FrameStep::move_and_paint(Step& step, double frame) {
  step.enter(StepPhase::Paint);
  // The records stem from an earlier paint. If a commit has since altered the tree, they do not
  // fit it, and this update is left out.
  if (records_.describes(tree_)) hover_.update_interaction();
  const bool ramping = live_.latch(step.live_woke);
  if (auto& calls = step.tx.requests.trace) log_.record(std::move(*calls));

  // Good for one step only: motion gets a frame of zero length, but the scene is still updated and
  // painted.
  const bool skipped_motion = std::exchange(motion_.skip_frame_motion, false);
  MotionStep::Outcome outcome = motion_step_.run(skipped_motion ? 0 : frame);
  outcome.sources.add(AnimReason::Live, ramping);

  const bool running = motion_.time_scale > 0;
  const bool filling = lists_still_filling();
  // At a time scale of zero the motion sources are dropped, as nothing would move. Filling lists
  // do not depend on the motion clock and still count.
  anim_sources_ = (running ? outcome.sources : AnimSource()).add(AnimReason::VirtualFill, filling);
  animating_ = filling || (running && (ramping || outcome.wants_frame));
}

// A list mounts only so many new rows per commit. One that is never satisfied must not keep the
// window awake for good.
bool FrameStep::lists_still_filling() {
  // The budget is told in each step, also when no list wants more rows, and has the last word on
  // whether filling goes on.
  return budget_.keeps_filling(std::ranges::any_of(scroll_.lists, [&](const auto& entry) {
    return entry.second.rows.from_source && scroll_.wants_window(entry.second);
  }));
}

}  // namespace weft::runtime
