/*
 * Carries a commit from the layout into everything that moves: the scene, row heights, flights,
 * scroll states and live bindings. `apply` works on two trees at once, with `tree_` as the
 * previous one until `install` swaps them, and the steps between share one `ApplyPass`. Nodes that
 * are still leaving are appended to the new tree late, so the earlier steps see only its live
 * nodes. Once the scene has let go of such nodes, `remove_departed_nodes` prunes them without a
 * commit and brings the paint records and layer order in line.
 */
#include "weft/runtime/motion/motion_applier.h"

#include <algorithm>
#include <utility>

#include "weft/runtime/flight/flights.h"
#include "weft/runtime/host/commit_ledger.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/host/live_latch.h"
#include "weft/runtime/input/focus_controller.h"
#include "weft/runtime/motion/apply_pass.h"
#include "weft/runtime/motion/exits.h"
#include "weft/runtime/motion/growth_rows.h"
#include "weft/runtime/motion/node_clocks.h"
#include "weft/runtime/motion/node_walk.h"
#include "weft/runtime/motion/paint_order.h"
#include "weft/runtime/paint/painter.h"
#include "weft/runtime/pointer/hover_tracker.h"
#include "weft/runtime/state/keyboard_state.h"
#include "weft/runtime/tree/paint_records.h"

namespace weft::runtime {
namespace {

using weft_motion::PropId;
using weft_motion::SettleClass;

// The input is passed in because a copy stands in for that of a node in the previous tree.
bool shows_secret(const Node& node, const el::InputSpec* input) {
  if (input) return input->edit.is_secure() && input->edit.revealed;
  return node.text && node.text->secret && node.text->revealed;
}

/// Whether the node hides even the length of a secret.
bool has_fixed_mask(const Node& node) {
  if (node.input) return node.input->edit.has_fixed_mask();
  return node.text->secret && !node.text->revealed;
}

std::vector<bool> newly_concealed(const NodeTree& previous, const NodeTree& next,
                                  const InputCopies& input_copies) {
  // Stays empty when no secret was hidden, which callers test before they index it. If node 5 sits
  // in node 2 under the root, hiding it marks 5, 2 and 0.
  std::vector<bool> marks;
  for (const Node& before : previous.live_nodes()) {
    const bool showed = shows_secret(before, input_copies.input_of(previous, before).get());
    const auto index = showed ? next.index_of(before.id) : std::nullopt;
    if (!index || !has_fixed_mask(next[*index])) continue;
    marks.resize(next.size());
    for (NodeIndex at : next.up_from(*index)) marks[at] = true;
  }
  return marks;
}

/// Rows that only scrolled out of their list's window have no exit.
void unmount_scrolled_out_rows(ApplyPass& pass) {
  const std::span<const KeyPath> paths = pass.commit.unmounted_rows;
  const std::span<const NodeId> ids = pass.commit.unmounted_row_ids;
  for (std::size_t at = 0; at < paths.size(); ++at) {
    // A row whose path is in the new tree is mounted after all, and keeps its motion.
    if (pass.next.find(paths[at])) continue;
    const auto row = pass.previous.find_or_leaving(paths[at]);
    // The scene may still hold a row that the last tree no longer does.
    const NodeId id = row ? pass.previous[*row].id : at < ids.size() ? ids[at] : NodeId::None;
    if (id == NodeId::None) continue;
    // `apply_exits` then no longer finds the row in the scene and counts it as gone.
    pass.scene.unmount(id);
    // Without a track the row cannot collapse in `apply_growth_rows`, so no gap is left closing
    // where it scrolled out.
    pass.motion.grows.erase(id);
  }
}

void update_scroll_states(ApplyPass& pass, Painter& painter) {
  const Slack landed{.window_size = pass.env.viewport()};
  // Only what the commit itself asked for: `pass.instant` is also set by a first commit or a
  // concealed secret, which do not reset the slack of every viewport.
  const bool instant = pass.tx.requests.instant;
  for (NodeIndex index = 0; index < pass.next.size(); ++index) {
    const Node& node = pass.next[index];
    if (!node.extras || !node.scroll()) continue;
    const auto [entry, is_new] = pass.scroll.states.try_emplace(node.id);
    ScrollState& state = entry->second;
    const bool sticks = node.sticks_to_bottom() && node.scrolls_y();
    // A viewport that sticks to its bottom starts out pinned, and a settling window pins it again.
    // Otherwise a reader who has scrolled away stays unpinned.
    state.pinned = sticks && (state.pinned || is_new || pass.settling());

    // How far a secret could be scrolled would tell its length.
    const bool concealed = !pass.concealed.empty() && pass.concealed[index];
    if (concealed) {
      state.x = state.y = {};
      painter.forget_scroll(node.id);
    }
    if (concealed || instant || pass.settling() || state.slack.window_size != landed.window_size) {
      state.slack = landed;
    }
    // Comes after the reset above, which would clear it.
    if (sticks && pass.tx.relayout_only && !instant) state.slack.awaits_placement = true;
  }
}

void carry_binding(const ApplyPass& pass, const live::Bound& old, const Node& node) {
  const auto& bindings = node.extras->bindings;
  const auto place = std::ranges::find(bindings, old.target, &live::Bound::target);
  // Only a target that is no longer bound is reset: an offset goes to the node's own, and a scale
  // to 1. A target that is still bound is left alone, even if its source differs.
  if (place == bindings.end()) {
    if (old.target == live::Target::Offset) {
      pass.scene.set(node.id, PropId::Offset, SettleClass::Position, node.visual.offset);
    } else if (old.target == live::Target::Scale) {
      pass.scene.set(node.id, PropId::Scale, SettleClass::Scale, 1.0f);
    }
  }
}

/// A node that lets go of a live offset or scale goes back to its own; the latch carries what it
/// read and showed of the bindings that keep their source.
void carry_live_bindings(ApplyPass& pass) {
  if (!pass.previous.summary().any_live) return;
  for (const Node& before : pass.previous.live_nodes()) {
    for (const live::Bound& binding : before.extras->bindings) {
      const auto index = pass.next.index_of(before.id);
      if (index) carry_binding(pass, binding, pass.next[*index]);
    }
  }
}

}  // namespace

void MotionApplier::apply(const Applying& commit) {
  ApplyPass pass = open(commit);
  // Comes before the growth rows, which would otherwise let these rows collapse.
  unmount_scrolled_out_rows(pass);
  request_content_height(pass);
  // Comes before the nodes are applied, because a row that the scene lacks is taken for new, and
  // before the scroll states are updated, because it reads whether the list was pinned.
  apply_growth_rows(pass);
  clocks_.set_rates(pass.next);

  // A commit that snaps to where a motion is heading anyway lets that motion finish.
  scene_.set_keep_converging(!pass.settling() && pass.concealed.empty());
  apply_nodes(pass, memory_);
  scene_.set_keep_converging(false);

  flights_.start(pass.next, pass.tx, !pass.instant && !pass.settling() && !pass.reduced_motion());
  update_scroll_states(pass, painter_);
  carry_live_bindings(pass);
  live_.carry(pass.previous, pass.next, pass.settling());
  // Indices of gone nodes refer to the previous tree, so they must be used before `install` swaps
  // the trees.
  forget_gone(pass, apply_exits(pass, text_system_));
  // Has to follow `apply_exits`, which puts the leaving nodes into the new tree.
  clocks_.set_leaving_rates(pass.next);
  install(pass);
}

ApplyPass MotionApplier::open(const Applying& commit) {
  const el::Requests& requests = commit.tx.requests;
  const bool first = ledger_.count_apply(requests.instant, Passkey<MotionApplier>(lifecycle_));
  // The exchange answers the old setting, so this is true only when the commit changes it.
  const bool setting_changed =
      std::exchange(motion_.reduced_motion, commit.reduced_motion) != commit.reduced_motion;
  scene_.set_reduced_motion(commit.reduced_motion);
  motion_.time_scale = commit.speed;
  if (requests.settle) motion_.text_flights.clear();

  // Compares against the tree that is still committed. Any secret hidden here makes the whole
  // commit instant and has every node visited.
  std::vector<bool> concealed = newly_concealed(tree_, commit.next, keyboard_.input_copies);
  // The fields are initialized in the order written, so `concealed` is moved from only after
  // `instant` and `visits_every_node` have tested it.
  return {
      .previous = tree_,
      .next = commit.next,
      .key = TreeKey(lifecycle_),
      .commit = commit,
      .tx = commit.tx,
      .env = env_,
      .invalidation = invalidation_,
      .records = records_,
      .input_copies = keyboard_.input_copies,
      .live = live_values_,
      .scene = scene_,
      .motion = motion_,
      .scroll = scroll_,
      .holds = holds_,
      .folds = folds_,
      .flights = flights_,
      .first = first,
      .instant = first || requests.instant || !concealed.empty(),
      .visits_every_node =
          setting_changed || requests.settle || !concealed.empty() || scene_.trace(),
      .concealed = std::move(concealed),
  };
}

void MotionApplier::request_content_height(const ApplyPass& pass) {
  if (!env_.sizes_to_content() || pass.next.empty()) return;
  const float height = env_.whole_pixel_height(pass.next[0].local.height);
  // Compared with the height last recorded, or with the viewport's if there is none, so an
  // unchanged height is not asked for again.
  if (height == env_.content_height().value_or(env_.viewport().height)) return;
  env_.set_content_height(height, Passkey<MotionApplier>(lifecycle_));

  const el::Requests& requests = pass.tx.requests;
  el::FrameRequest request{
      .content_size = Size{env_.viewport().width, height},
      .animate =
          !(pass.first || requests.instant || pass.tx.relayout_only || pass.reduced_motion()),
  };
  if (request.animate) {
    // Without a motion of its own, the commit gets a default spring.
    request.transition = requests.motion ? requests.motion->spring : weft_motion::Spring{0.3f, 0};
  }
  outbox_.ask_content_size(request, Passkey<MotionApplier>(lifecycle_));
  // The window's frame starts a frame later than its content would.
  if (request.animate) motion_.skip_frame_motion |= env_.content_resize_check();
}

// A viewport in a row that has only scrolled out of its list keeps its place for when it is back.
void MotionApplier::forget_gone(const ApplyPass& pass, std::span<const NodeIndex> gone) {
  const auto only_scrolled_out = [&](const Node& node) {
    return std::ranges::any_of(pass.commit.unmounted_rows,
                               [&](const KeyPath& row) { return node.path.inside(row); });
  };
  for (NodeIndex index : gone) {
    const Node& node = tree_[index];
    const ScrollState* state = node.scroll() ? lookup(scroll_.states, node.id) : nullptr;
    std::optional<ScrollState> kept;
    if (state && (state->x.offset > 0 || state->y.offset > 0) && only_scrolled_out(node)) {
      kept.emplace();
      // Offset and end are set alike, so the viewport comes back at rest where it was; anything
      // else in its state starts afresh.
      kept->x.offset = kept->x.end = state->x.offset;
      kept->y.offset = kept->y.end = state->y.offset;
      kept->pinned = state->pinned;
    }
    // Erases the scroll state that `state` points to, so what is to be kept was copied before.
    forget(node);
    if (kept) scroll_.states[node.id] = *kept;
  }
}

void MotionApplier::install(ApplyPass& pass) {
  // Needs both trees as they were, since the records still use the old indices; it must come
  // before the swap.
  records_.follow(NodeRemap::between(tree_, pass.next));
  // Reads the old sets in `motion_`, which the next two lines replace.
  keep_motion_of_leaving_nodes(pass);
  motion_.scaling = std::move(pass.scaling);
  motion_.groups_to_rest = std::move(pass.groups_to_rest);
  // `pass.previous` refers to `tree_`, so from here on it names the new tree and `pass.next` the
  // old one. The steps below therefore use `tree_`.
  std::swap(tree_, pass.next);
  std::erase_if(motion_.element_flights,
                [&](const ElementFlight& flight) { return !tree_.index_of(flight.id); });
  flights_.keep_launches();
  update_layer_paint_order(tree_, layer_order_.rebuild(tree_, TreeKey(lifecycle_)), holds_,
                           motion_);
  // The mark holds for one commit; left set, `was_refilled` could keep later rows from collapsing.
  for (auto& [path, list] : scroll_.lists) list.rows.keys_changed = false;
  live_.subscribe();
  focus_.repair_after_commit();
  clocks_.update_loops(tree_, pass.settling() || pass.reduced_motion());
}

// A leaving node is not applied again, and goes on as its last apply left it.
void MotionApplier::keep_motion_of_leaving_nodes(ApplyPass& pass) const {
  // Leaving nodes sit behind the live ones. Without this they would drop out of both sets when
  // `install` replaces them.
  for (NodeIndex index = pass.next.live_count(); index < pass.next.size(); ++index) {
    const NodeId id = pass.next[index].id;
    if (motion_.scaling.contains(id)) pass.scaling.insert(id);
    if (motion_.groups_to_rest.contains(id)) pass.groups_to_rest.insert(id);
  }
}

void MotionApplier::remove_departed_nodes() {
  const auto departed = [&](const Node& node) { return !scene_.contains(node.id); };
  bool any = false;
  // Only the leaving part of the tree is searched; live nodes are not pruned here.
  for (const Node& node : tree_.nodes().subspan(tree_.live_count())) {
    if (!departed(node)) continue;
    // Done before the prune, while the node is still in the tree.
    forget(node);
    any = true;
  }
  if (!any) return;
  if (const auto moved = tree_.prune(departed, TreeKey(lifecycle_))) {
    // Pruning shifts the indices of the nodes behind a removed one, and the records have to
    // follow.
    records_.follow(NodeRemap::pruned(tree_.live_count(), *moved, tree_));
  }
  reorder_layers();
  live_.drop_unused();
}

void MotionApplier::reorder_layers() {
  update_layer_paint_order(tree_, layer_order_.rebuild(tree_, TreeKey(lifecycle_)), holds_,
                           motion_);
}

// A row's track stays with its stack, which may still be closing the gap.
void MotionApplier::forget(const Node& node) {
  hover_.pruned(node);
  painter_.forget(node.id);
  scroll_.states.erase(node.id);
  motion_.loops.erase(node.id);
  motion_.reveal_states.erase(node.id);
  // Does nothing for a node without a stack; for one with a stack, the tracks of its rows go too.
  drop_stack(motion_, node.id);
}

}  // namespace weft::runtime
