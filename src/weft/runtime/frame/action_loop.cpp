/*
 * Runs the actions queued for one frame step, in order. `run` first gathers late arrivals and sets
 * aside file drops that have to wait; before each routed action it brings the tree up to date,
 * then dispatches it. Handlers leave their requests in `step.tx`, which is latched at the end,
 * while `step` also collects whether anything changed. Drops that were set aside return to the
 * queue last.
 */
#include "weft/runtime/frame/action_loop.h"

#include <iterator>
#include <utility>

#include "weft/runtime/commit/committer.h"
#include "weft/runtime/frame/commit_scheduler.h"
#include "weft/runtime/frame/step.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/input_time.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/input/action_dispatcher.h"
#include "weft/runtime/input/transactions.h"
#include "weft/runtime/inspect/inspector.h"
#include "weft/runtime/pointer/pointer_router.h"
#include "weft/runtime/scroll/revealer.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/state/pointer_state.h"

namespace weft::runtime {

void ActionLoop::run(Step& step) {
  step.enter(StepPhase::Actions);
  gather();
  std::vector<Queued> held = hold_file_drops(step);

  // The entries move out of the queue before the loop, so handlers can queue more while `running_`
  // is being walked.
  actions_.take(running_);
  for (const Queued& entry : running_) {
    const input::time::Scope input_time(entry.at);
    if (traits_of(entry.action).routed) prepare_routing(entry.action, step);
    dispatch(entry.action, step);
    inspector_.run_pick_reads(step.tx);
  }
  running_.clear();
  // Selection changes are dispatched before the latch, so that what their handlers ask for is
  // latched with the rest.
  for (auto& change : selection_.take_changes()) dispatch(std::move(change), step);

  latch(step);
  if (!outbox_.popups().empty() && pointer_state_.engaged()) release_pointer_for_popup(step);
  // Put back at the front, the held drops come before what this step's handlers have queued.
  if (!held.empty()) actions_.prepend(std::move(held));
}

void ActionLoop::gather() {
  // The root's window-focus handler needs a tree to be found in.
  if (ledger_.applies() == 0 && actions_.any<action::WindowFocus>()) {
    if (auto ticket = budget_.ticket(CommitBudget::Use::Focus))
      committer_.recommit(std::move(*ticket));
  }
  scroll_.report_visible_rows();
  pointer_.cancel_pending_drag_out();
  std::vector<DragOutEnd> ends = outbox_.take_drag_out_ends(Passkey<ActionLoop>(lifecycle_));
  actions_.add_drag_ends(ends);
}

// A drop finds its target in what was painted, so it waits one step for a stale picture.
std::vector<Queued> ActionLoop::hold_file_drops(const Step& step) {
  // The flag is cleared on every call, so drops are never held two steps in a row: what waited in
  // the last step runs now, even if the picture is stale again.
  const bool waited_already = std::exchange(held_file_drops_, false);
  const bool stale = !step.changed.empty() || invalidation_.dirty();
  const auto needs_target = [](const action::Files& files) {
    return files.phase != action::Files::Phase::Leave;
  };
  if (waited_already || !stale || !actions_.any<action::Files>(needs_target)) return {};
  held_file_drops_ = true;
  // A leave alone causes no waiting, but once drops are held all file actions go together, which
  // keeps their order.
  return actions_.take_kind<action::Files>();
}

void ActionLoop::prepare_routing(const Action& action, Step& step) {
  el::Requests& requests = step.tx.requests;
  // What earlier handlers asked for has to be in place before this action looks for its target.
  // The commit comes before the reveals, so that a reveal can find elements the commit has just
  // added.
  transactions_.latch_stage_requests(requests);
  budget_.begin_request(CommitBudget::Use::Route);
  scheduler_.commit_for_routing(step);

  if (!requests.reveals.empty()) holds_.drop_all();
  // Taking the list out keeps a reveal from being carried out again before the next action.
  for (const el::ScrollReveal& reveal : std::exchange(requests.reveals, {})) {
    revealer_.reveal(reveal, requests.instant);
  }

  // The key may copy or extend what an earlier handler asked to select.
  if (std::holds_alternative<action::Key>(action) ||
      std::holds_alternative<action::PhysicalKey>(action)) {
    if (const auto request = std::exchange(requests.select_request, std::nullopt)) {
      selection_.apply_request(*request);
    }
  }
}

void ActionLoop::dispatch(const Action& action, Step& step) {
  const bool changed = dispatcher_.run(action, step.tx);
  // Changes from layout reports are kept apart, so that they do not count as input.
  if (traits_of(action).layout_report) {
    step.layout_changed |= changed;
  } else {
    step.changed.add(CommitReason::Input, changed);
  }
  step.hover_ran |= std::holds_alternative<action::Hover>(action);
}

void ActionLoop::latch(Step& step) {
  // Links are appended because a step may latch twice, the second time after a popup has released
  // the pointer.
  std::ranges::move(std::exchange(step.tx.requests.links, {}), std::back_inserter(step.links));
  transactions_.latch(step.tx);
}

// A menu takes the pointer without a release or a leave, so the window must look un-hovered now.
void ActionLoop::release_pointer_for_popup(Step& step) {
  pointer_.cancel_pointer();
  // Cancelling the pointer can queue hover changes. They are taken out and dispatched now instead
  // of in the next step, and the second latch picks up their requests.
  for (const Queued& entry : actions_.take_kind<action::HoverChange>())
    dispatch(entry.action, step);
  latch(step);
}

}  // namespace weft::runtime
