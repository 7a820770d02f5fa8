/*
 * Collects the reasons a frame step has to commit, asks the budget for a ticket and hands the
 * step's transaction to the committer. A step can commit while an action is being routed, in its
 * commit phase, and once more if the caret has moved after that. The first two go through
 * commit(), which wraps the committer in calls to the ledger, the observer and the scroll holds
 * and then clears step.changed, so that a later commit in the step counts new reasons only.
 * Without a ticket nothing is committed.
 */
#include "weft/runtime/frame/commit_scheduler.h"

#include "weft/runtime/commit/committer.h"
#include "weft/runtime/commit/layout_reads.h"
#include "weft/runtime/flight/flights.h"
#include "weft/runtime/frame/step.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/state/commit_budget.h"
#include "weft/runtime/tree/node_tree.h"

namespace weft::runtime {

using enum CommitReason;

void CommitScheduler::begin_step() {
  ledger_.begin_step(Passkey<CommitScheduler>(lifecycle_));
}

// If the budget refuses, step.changed stays as it is, and commit_if_needed() still finds those
// reasons later in the step.
void CommitScheduler::commit_for_routing(Step& step) {
  step.require_in(StepPhase::Actions);
  if (step.changed.empty() && !invalidation_.dirty()) return;
  auto ticket = budget_.ticket(CommitBudget::Use::Route);
  if (!ticket) return;
  flights_.capture(step.tx);
  commit(step, CommitWhy(step.changed).add(Route).add(Dirty, invalidation_.dirty()),
         std::move(*ticket));
}

void CommitScheduler::commit_if_needed(Step& step) {
  step.enter(StepPhase::Commit);
  flights_.capture(step.tx);
  // This check and the two below only leave marks, so they must run before main_reasons() reads
  // them.
  if (ledger_.caret_reports() && caret_.moved(tree_)) {
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<CommitScheduler>(lifecycle_)));
  }
  check_layout_reads();
  check_image_ratios();

  const CommitWhy why = main_reasons(step);
  auto ticket = why.empty() ? std::nullopt : budget_.ticket(CommitBudget::Use::Main);
  // Keeps are taken up by commit(). With no commit to carry them across, the requests are dropped
  // here.
  if (!ticket) return step.tx.requests.keeps.clear();

  // A view can feed itself by moving what it reads, so such commits are counted and capped.
  const CommitWhy self_feeding = CommitWhy().add(Layout).add(Read);
  // Layout with Read masks to zero and counts as self-feeding, while Layout with Dirty leaves a
  // bit over and does not. Nor does anything count while a scroll is in motion.
  budget_.note_main_commit((why.bits & ~self_feeding.bits) == 0 && !scroll_.any_in_motion());

  const bool same_state = step.changed.empty() && !why.has(Dirty);
  if (same_state && why.has(Relayout)) {
    (invalidation_.resize_mark() ? step.tx.resize_only : step.tx.relayout_only) = true;
  }
  // What can remain for a quiet commit is Read, Relayout, LiveText or Virtual, and only after the
  // ledger has seen a first apply.
  const bool quiet = ledger_.applies() > 0 && same_state && !why.has(Layout) && !why.has(Settle);
  commit(step, why, std::move(*ticket), quiet);
}

void CommitScheduler::commit_for_caret(Step& step) {
  step.enter(StepPhase::Caret);
  if (!ledger_.caret_reports() || !caret_.moved(tree_)) return;
  auto ticket = budget_.ticket(CommitBudget::Use::Caret);
  if (!ticket) return;
  // A transaction of its own, so that the requests in step.tx are not committed a second time.
  el::Tx tx;
  tx.instant();
  committer_.commit(tx, std::move(*ticket));
}

void CommitScheduler::check_layout_reads() {
  const Passkey<CommitScheduler> key(lifecycle_);
  // Cleared first, because the early return below would otherwise leave the last step's answer
  // standing.
  invalidation_.set_read_moved(false, key);
  if (!reads_.any()) return;
  if (scroll_.any_in_motion()) budget_.forgive_reads();
  if (reads_.selection_moved())
    invalidation_.mark_dirty(Invalidation::ViewKey(Passkey<CommitScheduler>(lifecycle_)));
  // Once the budget for reads is used up, a moved read is no longer a reason to commit, which
  // stops a view that keeps moving what it reads.
  invalidation_.set_read_moved(!budget_.reads_exhausted() && reads_.moved(), key);
}

// The relayout that this asks for builds such nodes afresh, which lays them out at the new ratio.
void CommitScheduler::check_image_ratios() {
  if (!tree_.summary().any_image) return;
  for (const Node& node : tree_.live_nodes()) {
    if (!node.cold || !node.cold->image_ratio || !node.visual.cold->image) continue;
    if (pixel_ratio(*node.visual.cold->image) == *node.cold->image_ratio) continue;
    invalidation_.image_reshaped(node.id, Passkey<CommitScheduler>(lifecycle_));
  }
}

CommitWhy CommitScheduler::main_reasons(const Step& step) const {
  const Invalidation& stale = invalidation_;
  // Virtual stands only when none of these four does: a dirty view whose list also wants a window
  // commits for Dirty, not for both.
  const bool windows_anyway =
      stale.dirty() || stale.relayout() || stale.settle() || stale.live_text_resized();
  return CommitWhy(step.changed)
      .add(Layout, step.layout_changed)
      .add(Read, stale.read_moved())
      .add(Dirty, stale.dirty())
      .add(Relayout, stale.relayout())
      .add(Settle, stale.settle())
      .add(LiveText, stale.live_text_resized())
      .add(Virtual,
           !windows_anyway && (scroll_.any_wants_window() || step.tx.requests.rebuild_rows));
}

void CommitScheduler::commit(Step& step, CommitWhy why, CommitBudget::Ticket ticket, bool quiet) {
  el::Requests& requests = step.tx.requests;
  // Set before the ledger is told, since scheduling() is passed requests.settle.
  if (invalidation_.settle()) requests.instant = requests.settle = true;
  holds_.capture_keeps(step.tx);

  const Passkey<CommitScheduler> key(lifecycle_);
  ledger_.scheduling(why, requests.settle, quiet, key);
  if (app_.observer) app_.observer->committing(why);
  committer_.commit(step.tx, std::move(ticket));
  ledger_.scheduled(key);

  holds_.apply_keeps();
  step.changed = {};
}

}  // namespace weft::runtime
