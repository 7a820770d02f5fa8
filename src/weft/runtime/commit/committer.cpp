/*
 * Carries a commit from the view to the committed tree. It first tries to reuse the last view's
 * result, and otherwise runs the view to measure a next tree. Layout reads, a moved focus and a
 * moved caret can each make the view run again, so these are settled before anything is applied.
 * Steps that compare old with new come before the apply, and those that trim caches or note rows
 * come after it. The caches and the next tree are kept in the state between commits.
 */
#include "weft/runtime/commit/committer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "weft/core/text_revision.h"
#include "weft/runtime/commit/budget.h"
#include "weft/runtime/commit/focus_request.h"
#include "weft/runtime/commit/layout_reads.h"
#include "weft/runtime/commit/measurement.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/frame_observer.h"
#include "weft/runtime/host/invalidation.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/host/timeline.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/input/stage_host.h"
#include "weft/runtime/lifecycle.h"
#include "weft/runtime/motion/motion_applier.h"
#include "weft/runtime/scroll/scroll_holds.h"
#include "weft/runtime/scroll/scroll_model.h"
#include "weft/runtime/selection/caret.h"
#include "weft/runtime/selection/input_clicks.h"
#include "weft/runtime/selection/selection_model.h"
#include "weft/runtime/state/motion_state.h"
#include "weft/runtime/state/pointer_state.h"
#include "weft/runtime/tree/paint_records.h"
#include "weft/text/common_ends.h"
#include "weft/text/text_system.h"

namespace weft::runtime {
namespace {

/// How often a view runs again in one commit because its own layout changed what it read.
constexpr int kReadRepeats = 2;

/// Whether at least half of the longer text is a common start and end. An editor's revision that
/// was made from the text before says where they differ without reading the rest.
bool is_edit_of(const el::SpecText& before, const el::SpecText& after) {
  const std::optional<TextRevision>& edit = after.revision();
  const std::size_t longer = std::max(before.size(), after.size());
  // The shortcut holds only if the new text was made from exactly the old one. Inserting 3
  // characters to reach 100 leaves 97 in common, and 194 >= 100 makes it an edit; pasting 80 onto
  // 20 leaves 20, and 40 is too few.
  if (edit && before.revision() && edit->after != 0 && edit->after == before.revision()->number) {
    return before.substr(edit->start, edit->removed) != after.substr(edit->start, edit->inserted) &&
           2 * (after.size() - edit->inserted) >= longer;
  }
  const auto [prefix, suffix] = text::common_ends(before, after);
  return before != after && 2 * (prefix + suffix) >= longer;
}

// Finds the key of the list's row that the focus is in. A focused node in the tree is followed up
// to the child of the list; for one that is not there, the key is worked out from the path.
std::optional<std::string> row_holding(const KeyPath& focus, const NodeTree& tree,
                                       const KeyPath& path, const ListState& list) {
  if (focus == path || !focus.inside(path)) return std::nullopt;
  if (const auto focused = tree.find(focus)) {
    for (NodeIndex index : tree.up_from(*focused)) {
      const auto parent = tree.parent(index);
      if (parent && tree[*parent].path == path)
        return std::optional<std::string>(tree[index].key());
    }
    return list.focused_row;
  }
  const std::string_view rest = focus.view().substr(path.view().size() + 1);
  // The row noted last time wins, even if the list no longer has it.
  if (list.focused_row && path_inside(rest, *list.focused_row)) return list.focused_row;
  // A row's key may itself hold slashes, so longer and longer starts are tried: for "a/b/field"
  // these are "a", "a/b" and then the whole.
  for (std::size_t end = rest.find('/');; end = rest.find('/', end + 1)) {
    if (list.rows.has(rest.substr(0, end))) return std::string(rest.substr(0, end));
    if (end == std::string_view::npos) return std::nullopt;
  }
}

}  // namespace

struct Committer::State {
  Retained retained;
  Measured next;
  FocusRequest focus_request;
  // The blending that the last applied tree was made for; a change of it rules out skipping the
  // view.
  bool committed_in_srgb = false;
};

Committer::Committer(CommitterNeeds needs)
    : CommitterNeeds(needs), state_(std::make_unique<State>()) {}

Committer::~Committer() = default;

void Committer::commit(el::Tx& tx, CommitBudget::Ticket /*spent*/) {
  const PhaseTimer timer(FramePhase::Commit);
  const BudgetWatch budget(ledger_.commit_why());
  // What the handlers that the focus moves run ask for is carried out when the commit returns.
  const FocusController::HeldRequests held = focus_.hold_requests();
  stage_.before_commit(timeline_.clock());
  Lifecycle::Commit stages(lifecycle_);
  advance_commit_generation();
  drop_stale_caches();
  // Taken before the first measurement, so that the trimming at the end has one bound however
  // often the view runs in between.
  const std::uint64_t memo_generation = state_->retained.memo.generation() + 1;
  holds_.hold_revealing_viewports();
  // Must come before measuring, as it reads the boxes drawn for the tree that is still committed.
  note_drawn_rows();
  selection_.before_commit();
  state_->next.view_ran = false;

  measure(tx);
  keyboard_.previous_focus = keyboard_.focus;
  settle_layout_reads(tx);
  // The request is taken out of the transaction, so it is acted on once and the apply no longer
  // sees it.
  if (move_focus(std::exchange(tx.requests.focus_into, std::nullopt))) measure_again(tx);
  if (state_->next.reads_caret && caret_.moved(state_->next.tree)) measure_again(tx);

  // This and the lists need the next tree in its final form, and the texts also need the old tree
  // to compare with.
  release_edited_texts();
  update_lists();
  stages.advance(CommitStage::Applying);
  apply(tx);
  stages.advance(CommitStage::Finishing);
  trim_caches(memo_generation);
  note_focused_rows();
  selection_.after_commit(state_->next.view_ran);
}

// Commits with an empty transaction, so apart from the instant flag it brings no requests of its
// own.
void Committer::recommit(CommitBudget::Ticket ticket, bool instant) {
  el::Tx tx;
  tx.requests.instant = instant;
  commit(tx, std::move(ticket));
}

// The view may find rows come and go, which would move offsets and lists that the committed tree
// is drawn with: it moves copies of them.
std::optional<float> Committer::measure_root_height() {
  const Lifecycle::Commit measuring(lifecycle_);
  drop_stale_caches();
  NodeMap<ScrollState> states = scroll_.states;
  std::map<KeyPath, ListState> lists = scroll_.lists;
  std::map<KeyPath, Cold<el::InputSpec>> kept_inputs = keyboard_.kept_inputs;
  measurement(el::Tx(), false, {states, lists, kept_inputs}).run_view();
  const float height = state_->next.tree[0].local.height;
  state_->next.tree.rebuild(TreeKey(lifecycle_));
  return height;
}

void Committer::drop_stale_caches() {
  if (!invalidation_.take_caches_stale(Passkey<Committer>(lifecycle_))) return;
  Retained& retained = state_->retained;
  retained.memo.clear();
  retained.store.mark_all_dirty();
  // Without a scale here the view cannot be skipped until an apply has set it again.
  retained.store_matches_tree_at.reset();
}

std::optional<std::vector<std::string>>& Committer::duplicate_keys() {
  return state_->retained.duplicates.collected;
}

Measurement Committer::measurement(const el::Tx& tx, bool trust_keys) {
  return measurement(tx, trust_keys, {scroll_.states, scroll_.lists, keyboard_.kept_inputs});
}

Measurement Committer::measurement(const el::Tx& tx, bool trust_keys, ScrollDraft scroll) {
  Retained& retained = state_->retained;
  Measured& next = state_->next;
  // Noted with the tree, so that the apply uses the same values as the measurement did.
  next.speed = motion_.time_scale;
  next.reduced_motion = motion_.reduced_motion;
  const el::Requests& requests = tx.requests;
  return {{app_, env_, tree_, text_system_, scroll, retained, layout_reads_.seen(), caret_.record,
           TreeKey(lifecycle_)},
          {.scroll = scroll,
           .focus = keyboard_.focus,
           .committed = tree_,
           .ids = retained.ids,
           .duplicates = retained.duplicates,
           .states = app_.states(),
           .window_height = env_.viewport().height,
           .stamp = ledger_.applies(),
           .settling = requests.settle,
           .without_motion =
               requests.instant || requests.settle || tx.relayout_only || motion_.reduced_motion,
           .trust_keys = trust_keys},
          next};
}

void Committer::note_drawn_rows() {
  for (auto& [path, list] : scroll_.lists) {
    list.rows.drawn.clear();
    const auto node = tree_.find(path);
    const auto viewport = tree_.find(list.viewport);
    // A list whose node or viewport is gone, or whose records are out of date, is left with no
    // drawn rows.
    if (!node || !viewport || !records_.current(tree_)) continue;
    const Rect& view = records_.boxes[*viewport];
    for (NodeIndex row : tree_.children(*node)) {
      const Rect& box = records_.boxes[row];
      const auto key = tree_[row].key();
      // Touching is not enough: in a view from 0 to 100, a row that starts at 100 or ends at 0
      // does not count, nor does one without height.
      if (key && box.height > 0 && box.y < view.bottom() && box.bottom() > view.y) {
        list.rows.drawn.emplace_back(*key);
      }
    }
  }
}

// The view's last result can stand only if nothing that it read has moved, no stage is set, and
// the retained layout was applied at the present scale and blending.
bool Committer::may_skip_view(const el::Tx& tx) const {
  return !tx.requests.settle && !invalidation_.read_moved() && !app_.stage &&
         state_->retained.store_matches_tree_at == env_.scale() &&
         state_->committed_in_srgb == env_.blend_srgb();
}

void Committer::measure(const el::Tx& tx) {
  using enum Measurement::Outcome;
  const bool state_unchanged = ledger_.quiet_commit();
  auto outcome = Refused;
  if (state_unchanged && may_skip_view(tx)) {
    // The shortcut does not run the view, so what the view read last time is carried over for the
    // checks that follow.
    state_->next.reads = layout_reads_.reads();
    state_->next.reads_caret = ledger_.caret_reports();
    Measurement shortcut = measurement(tx, true);
    const bool relayout = invalidation_.relayout() || invalidation_.live_text_resized();
    outcome = relayout ? shortcut.relayout() : shortcut.remount();
  }
  if (outcome == Done) return;
  // Reached when the shortcut was not tried or did not finish; the view is about to run, so it
  // must see fresh layout reads.
  layout_reads_.refresh();
  measurement(tx, state_unchanged).run_view(outcome == StillMoving ? 1 : 0);
}

void Committer::measure_again(const el::Tx& tx) {
  measurement(tx, false).run_view();
  settle_layout_reads(tx);
}

void Committer::settle_layout_reads(const el::Tx& tx) {
  const Measured& next = state_->next;
  // The reads are taken before the limit is checked. If they keep changing, the view runs twice
  // more, and the third change is taken but not followed.
  for (int repeats = 0; layout_reads_.take(next.tree, next.reads) && repeats < kReadRepeats;
       ++repeats) {
    measurement(tx, false).run_view();
  }
}

// The focus moves within the new tree, so that the inputs' models are right before anything is
// applied. Answers whether the view must see what that changed.
bool Committer::move_focus(const std::optional<std::string>& asked_into) {
  NodeTree& next = state_->next.tree;
  const KeyPath request = state_->focus_request.decide(tree_, next, keyboard_, asked_into);
  const bool models_changed =
      focus_.set_focus_in(next, TreeKey(lifecycle_), request, keyboard_.focus_visible);

  input_clicks_.drop_drag_if_gone(next);
  // While a press is held, the requested focus is left as it was.
  if (!pointer_.press_key) keyboard_.requested_focus = keyboard_.focus;
  state_->focus_request.prune(next, keyboard_);
  return models_changed;
}

// Each keystroke makes a new layout of the whole text; the one before it will not be seen again.
void Committer::release_edited_texts() {
  const NodeTree& next = state_->next.tree;
  for (NodeIndex index : state_->next.fresh_texts) {
    const Node& node = next[index];
    const auto before = tree_.find(node.path);
    if (!before || !tree_[*before].text) continue;
    const el::TextSpec& old_text = *tree_[*before].text;
    const auto& old_stamp = old_text.content_stamp;
    const auto& new_stamp = node.text->content_stamp;
    // An unchanged key means that the layout is still in use. A text that was replaced rather than
    // edited is not released here.
    if (old_stamp && (!new_stamp || new_stamp->key != old_stamp->key) &&
        is_edit_of(old_text.content, node.text->content)) {
      text_system_.release(old_stamp->key);
    }
  }
}

void Committer::update_lists() {
  const Measured& next = state_->next;
  // A list stays only if this measurement windowed it and its node is in the next tree.
  std::erase_if(scroll_.lists, [&](const auto& entry) {
    return std::ranges::count(next.windows.lists, entry.first) == 0 || !next.tree.find(entry.first);
  });
  for (auto& [path, list] : scroll_.lists) {
    // A window that starts at 20 and holds 10 rows gives the keys 20 to 29.
    const auto mounted =
        list.rows.keys().subspan(list.rows.window().start, list.rows.window().size());
    list.rows.built = {mounted.begin(), mounted.end()};
  }
}

void Committer::apply(const el::Tx& tx) {
  const PhaseTimer timer(FramePhase::Apply);
  Measured& next = state_->next;
  std::vector<NodeId> row_ids;
  for (const KeyPath& row : next.windows.unmounted_rows) {
    // A row without an id still gets an entry, so that the ids line up with the rows by index.
    row_ids.push_back(state_->retained.ids.find(row).value_or(NodeId::None));
  }
  applier_.apply({.next = next.tree,
                  .layout = state_->retained.store,
                  .tx = tx,
                  .reused = next.reused,
                  .unmounted_rows = next.windows.unmounted_rows,
                  .unmounted_row_ids = row_ids,
                  .speed = next.speed,
                  .reduced_motion = next.reduced_motion});
  // The size is read before the rebuild below, which readies the tree for the next measurement.
  if (app_.observer) app_.observer->reused(next.reused, next.tree.size());
  next.tree.rebuild(TreeKey(lifecycle_));
  // From here on the retained layout belongs to the committed tree, which is what lets a later
  // commit skip the view.
  state_->retained.store_matches_tree_at = env_.scale();
  state_->committed_in_srgb = env_.blend_srgb();
  const Passkey<Committer> key(lifecycle_);
  ledger_.set_caret_reports(next.reads_caret, key);
  invalidation_.committed(key);
}

void Committer::trim_caches(std::uint64_t memo_generation) {
  Retained& retained = state_->retained;
  retained.memo.keep_since(memo_generation);
  text_system_.end_commit();
  // More ids than nodes means that some may be left over. An id whose node is gone is still kept
  // while scroll or motion state is stored under it, or that state would lose its node.
  if (retained.ids.size() > tree_.size()) {
    retained.ids.prune([&](NodeId id) {
      return tree_.index_of(id) || scroll_.states.contains(id) ||
             motion_.reveal_states.contains(id) || motion_.grows.contains(id) ||
             motion_.loops.contains(id);
    });
  }
  // Compacting moves entries, so each node's slot is looked up again by its id. Every live node
  // must have an entry in the store.
  if (!retained.store.compact()) return;
  for (NodeIndex index = 0; index < tree_.live_count(); ++index) {
    tree_.edit(index, TreeKey(lifecycle_)).slot =
        *retained.store.find(std::to_underlying(tree_[index].id));
  }
}

void Committer::note_focused_rows() {
  // Runs after the apply, so that the rows are found in the new tree. The noted key is what the
  // next lookup falls back on once the row is no longer mounted.
  for (auto& [path, list] : scroll_.lists) {
    list.focused_row = row_holding(keyboard_.focus, tree_, path, list);
  }
}

}  // namespace weft::runtime
