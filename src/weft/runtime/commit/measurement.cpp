/*
 * Produces an uncommitted, laid-out tree by running the view, by relaying out the committed nodes,
 * or by copying them while list rows enter and leave. Each route fills a flattener from begin_tree
 * and ends in finish_tree, which indexes the tree, solves its layout and checks the list windows.
 * The two copying routes may refuse, and what they write goes to the result and the retained
 * store, not to the committed tree. The retained scale mark ties the routes together: begin_tree
 * consumes it, so a later measurement knows whether the store still matches the committed tree.
 */
#include "weft/runtime/commit/measurement.h"

#include <algorithm>
#include <limits>
#include <unordered_set>
#include <utility>

#include "base/hash.h"
#include "weft/core/phase_timer.h"
#include "weft/el/el_data.h"
#include "weft/el/theme.h"
#include "weft/runtime/commit/solve.h"
#include "weft/runtime/host/application.h"
#include "weft/runtime/host/stage.h"
#include "weft/runtime/scroll/scroll_state.h"

namespace weft::runtime {
namespace {

/// A list whose window is still wrong after this many passes mounts all its rows.
constexpr int kWindowedPasses = 8;

}  // namespace

// Hashes what a memoized build may depend on besides its own inputs. The caret goes into a
// separate second hash, so a caret move leaves the first one as it was.
memo::Context Measurement::memo_context() const {
  base::FxHasher key;
  key.add(env_.scale()).add(env_.dark()).add(env_.system_reduced_motion()).add(env_.blend_srgb());
  key.add(env_.titlebar_inset());
  const SystemAccent& accent = env_.accent();
  // Only the accent pair of the current mode counts: in dark mode, a change to the light accent
  // leaves the key alone.
  for (const Color& color : {env_.dark() ? accent.dark : accent.light,
                             env_.dark() ? accent.focus_dark : accent.focus_light}) {
    key.add(color.r).add(color.g).add(color.b).add(color.a);
  }
  if (!caret_) return {key.finish()};
  const Rect& box = caret_->rect;
  return {key.finish(), base::fx_hash(std::string_view(caret_->path), box.x, box.y, box.height)};
}

void Measurement::run_view(int passes_made) {
  using enum ListWindows::Attempt;
  result_.view_ran = true;
  for (int pass = passes_made + 1;; ++pass) {
    // Pass 1 is First, passes 2 to 8 are Retry and pass 9 is MountEverything, which ends the loop
    // whatever the windows say. With passes_made at 1 the loop starts at pass 2, so First is
    // skipped.
    const auto attempt = pass == 1 ? First : pass <= kWindowedPasses ? Retry : MountEverything;
    el::El root = build_view(attempt);
    size_to_window(root->style, env_);
    Flattener flattener = begin_tree();
    flattener.flatten_root(std::move(root));
    if (finish_tree(flattener, false) || attempt == MountEverything) return;
  }
}

// The theme and memo scopes must outlive mount_rows as well as the view, because the reads are
// taken from the scope only after the rows are mounted. Keys are repaired before that.
el::El Measurement::build_view(ListWindows::Attempt attempt) {
  const PhaseTimer timer(FramePhase::View);
  const theme::Scope blend(env_.blend_srgb());
  memo::Scope scope(retained_.memo, rects_, memo_context());
  if (auto& collected = retained_.duplicates.collected) collected->clear();

  Cx cx(env_, caret_, result_.speed);
  el::El root = app_.stage ? app_.stage->view(cx, app_.state, env_.viewport())
                           : app_.view(States{app_.state}, cx);
  repair_keys(root, "", retained_.duplicates);
  const float height =
      env_.sizes_to_content() ? std::numeric_limits<float>::infinity() : env_.viewport().height;
  windows_.mount_rows(root, height, attempt);

  // Replaces the reads of an earlier pass, so that after several passes only those of the last
  // tree remain. build_entering_rows adds to them instead.
  result_.reads = std::move(scope.reads());
  result_.reads_caret = scope.caret_was_read();
  result_.speed = cx.speed;
  result_.reduced_motion = cx.reduced_motion;
  return root;
}

Flattener Measurement::begin_tree() {
  // Takes the mark as it reads it: if it held 1.5 and the scale is 1.5, copying is allowed, but a
  // second call finds it empty and compares unequal. From here on the store is being changed for
  // the new tree.
  const bool may_copy =
      std::exchange(retained_.store_matches_tree_at, std::nullopt) == env_.scale();
  return {{result_.tree.rebuild(key_), retained_.store, retained_.ids, result_.reused,
           result_.fresh_texts, retained_.duplicates},
          committed_,
          may_copy,
          env_.scale()};
}

// The order matters. The live texts need the summary of the indexed tree, and the slots they mark
// dirty must be marked before solve measures them.
bool Measurement::finish_tree(Flattener& flattener, bool copied) {
  flattener.finish();
  result_.tree.index(key_);
  if (copied) take_live_texts();
  solve(result_.tree, key_, retained_.store, text_system_, scroll_.states, env_);
  return !windows_.measure(result_.tree, key_);
}

// A refusal at the first check leaves the store and its scale mark untouched. A later one comes
// after the root's slot was restyled, but begin_tree has then cleared the mark, so the next
// flattener is told not to copy.
Measurement::Outcome Measurement::relayout() {
  if (std::ranges::any_of(committed_.live_nodes(), needs_fresh_style)) return Outcome::Refused;
  windows_.revisit_committed(false);

  weft_layout::CompactStyle root = retained_.store.style(committed_[0].slot);
  size_to_window(root, env_);
  retained_.store.restyle(committed_[0].slot, root);

  Flattener flattener = begin_tree();
  // With no lists and no entering rows, list rows are copied like other nodes. This route can't
  // build a row, so a window that no longer covers its viewport is a refusal and not StillMoving.
  splice(flattener, committed_, {}, {});
  return finish_tree(flattener, true) && !windows_.any_misfit() ? Outcome::Done : Outcome::Refused;
}

Measurement::Outcome Measurement::remount() {
  if (!can_remount()) return Outcome::Refused;
  // The rows are built before begin_tree, so a refusal here still leaves the scale mark for a
  // following run of the view.
  const auto entering = build_entering_rows();
  if (!entering) return Outcome::Refused;

  Flattener flattener = begin_tree();
  splice(flattener, committed_, scroll_.lists, *entering);
  // Claiming a path twice gives the same id twice, so two nodes would share one. Such a tree is
  // dropped before it is indexed or solved.
  if (flattener.copied_a_taken_path()) {
    flattener.finish();
    return Outcome::Refused;
  }
  return finish_tree(flattener, true) ? Outcome::Done : Outcome::StillMoving;
}

// A copied node has the text that its view gave it, and the latch shows its live text over it
// only while that measures the same: one that doesn't is the node's own from here on.
void Measurement::take_live_texts() {
  if (!result_.tree.summary().any_live) return;
  for (NodeIndex index = 0; index < result_.tree.size(); ++index) {
    const Node& node = result_.tree[index];
    if (!node.text->live) continue;
    std::optional<std::uint64_t> unseen;
    const auto latest = node.text->live->read(unseen);
    if (*latest == node.text->source_text()) continue;
    Node& copied = result_.tree.edit(index, key_);
    el::TextSpec& spec = copied.text.write();
    spec.replace_content(*latest);
    spec.apply_case();
    // Without a layout the node is laid out again by solve even if its width stays the same; the
    // dirty slot makes its size be measured again.
    copied.layout.reset();
    retained_.store.mark_dirty(copied.slot);
  }
}

bool Measurement::can_remount() const {
  const auto stands_alone = [&](const auto& entry) {
    const KeyPath& path = entry.first;
    const auto encloses = [&](const auto& other) {
      return other.first != path && path.inside(other.first);
    };
    return entry.second.source && std::ranges::none_of(scroll_.lists, encloses);
  };
  // The copies take what live texts show of their sources; a secret is hidden only as the view's
  // element is flattened.
  const auto needs_view = [](const Node& node) {
    return needs_fresh_style(node) || node.text->secret;
  };
  // The explicit test for no lists is needed because all_of holds for an empty map.
  return !scroll_.lists.empty() && std::ranges::all_of(scroll_.lists, stands_alone) &&
         std::ranges::none_of(committed_.live_nodes(), needs_view);
}

// Builds the rows in each list's window that the committed tree can't supply, keyed by list path
// and row index. If a window moves from rows 10 up to 20 to rows 15 up to 25, rows 15 to 19 stay
// and 20 to 24 are built, unless a version has changed.
std::optional<NewRows> Measurement::build_entering_rows() {
  const PhaseTimer timer(FramePhase::View);
  const theme::Scope blend(env_.blend_srgb());
  memo::Scope scope(retained_.memo, rects_, memo_context());
  windows_.revisit_committed(true);

  NewRows entering;
  std::unordered_set<std::uint64_t> staying;
  for (auto& [path, list] : scroll_.lists) {
    // Rows built at another version of their source, or of their own, are built again, like
    // those that enter.
    const auto version = source_version(list, lists_.states);
    // A new source version makes every row stale only when the source has no versions per row;
    // otherwise row_moved_on decides for each row.
    const bool stale = version != list.built_at && !(list.source && list.source->row_version);
    list.built_at = version;
    const ListState::RowVersions built_at = std::exchange(list.rows_built_at, {});
    for (std::size_t row = list.rows.window().start; row < list.rows.window().end; ++row) {
      const std::string& key = list.rows.keys()[row];
      const bool moved_on = row_moved_on(list, built_at, row, lists_.states);
      if (!stale && !moved_on && committed_row(committed_, path, key)) {
        staying.insert(memo::virtual_row_tag(path.view(), key));
        continue;
      }
      el::El element = build_row(list, path, row, lists_.states, retained_.duplicates);
      // These rows don't pass through mount_rows, so one that contains a virtual list of its own
      // is left to the view.
      if (element->has_virtual) return std::nullopt;
      entering[path].emplace(row, std::move(element));
    }
  }
  // Staying rows were not built in this scope, so they are named to it by the same tag that was
  // collected above.
  scope.keep_rows(staying);
  for (const el::LayoutRead& read : scope.reads())
    el::note_read(result_.reads, read.key, read.same);
  result_.reads_caret |= scope.caret_was_read();
  return entering;
}

}  // namespace weft::runtime
