/*
 * Runs a tree of animated nodes from requests to frame reports. Requests resolve an id to a slot,
 * change tracks or hand over to the presence and travel helpers; records are made only in `frame`
 * and `present`. `frame` ticks the store, takes in the touched tracks and phase changes, lands
 * finished paths, presents the dirty nodes and only then unmounts those whose exit has ended. The
 * spans it returns point into member vectors that the next frame overwrites.
 */
#include "weft_motion/scene/scene.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "base/fatal.h"
#include "weft_motion/scene/presence.h"
#include "weft_motion/scene/trace.h"
#include "weft_motion/scene/travel.h"

namespace weft_motion {
namespace {

/// How a known node moves when it is inserted again somewhere else.
constexpr Spring reinsert_spring{0.4f, 0};

/// The lanes that a property has without a track; none for one that has no such value.
class BaseLanes {
 public:
  BaseLanes(const Node& node, PropId prop) {
    switch (prop) {
      case PropId::Opacity: assign(node.opacity); break;
      case PropId::Frame: assign(node.frame); break;
      case PropId::Offset: assign(Vec2{}); break;
      case PropId::Scale:
      // An untracked presence counts as 1, so a node without that track is fully there.
      case PropId::Presence: assign(1.0f); break;
      case PropId::Rotation:
      case PropId::Blur: assign(0.0f); break;
      case PropId::Radius: assign(node.radius); break;
      case PropId::Fill: assign(node.fill); break;
      case PropId::Mask: assign(Rect{}); break;
      // Leaves the count at 0, which callers take to mean that the property has no base value.
      default: break;
    }
  }

  std::span<const float> lanes() const { return {lanes_.data(), count_}; }

 private:
  template <LaneValue T>
  void assign(const T& value) {
    std::ranges::copy(write_lanes(value), lanes_.begin());
    count_ = Animatable<T>::lanes;
  }

  // Room for four lanes; a base value of a wider type would need a larger array.
  std::array<float, 4> lanes_{};
  std::size_t count_ = 0;
};

// True when the property has no track and already has these values, so that callers can skip
// making one. A property without a base has no lanes to compare, so its first value still gets a
// track.
bool rests_on_base(const SceneTree& tree, const Node& node, PropId prop,
                   std::span<const float> lanes) {
  return !tree.store().has_track(node.id, prop) &&
         std::ranges::equal(BaseLanes(node, prop).lanes(), lanes);
}

}  // namespace

Scene::Scene() = default;
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;
// The special members are defined here because the header only declares `MotionTrace`, and
// `unique_ptr` needs the complete type to destroy it.
Scene::~Scene() = default;

void Scene::set_pixel_scale(float scale) {
  const float before = store().pixel_scale();
  store().set_pixel_scale(scale);
  // Compares what the store held before and after, not the argument, since the store may keep
  // another value. Snapping depends on the scale, so a real change affects every node.
  if (store().pixel_scale() != before) tree_.mark_all_dirty();
}

void Scene::set_reduced_motion(bool reduced) {
  if (reduced == store().reduced_motion()) return;
  store().set_reduced_motion(reduced);
  tree_.mark_all_dirty();
}

FrameReport Scene::frame() {
  store().tick();
  // Marks what the tick moved as dirty, so it has to run before the presenter.
  absorb_tick();
  travel::land_finished_paths(tree_);

  // Early records go first, so when a node occurs twice the later record is the newer one.
  presented_.assign(presented_early_.begin(), presented_early_.end());
  presented_early_.clear();
  presenter_.present(tree_, presented_);

  // Unmounting after the presenter lets a node's last record and its removal appear in the same
  // report.
  for (NodeId id : finished_exits_) unmount(id);
  // Also holds nodes removed between frames, since the tree's list is emptied only here.
  removed_.assign(tree_.removed().begin(), tree_.removed().end());
  tree_.removed().clear();

  if (trace_) {
    trace_->frame({store().time(), presented_, removed_, store().events(), *tree_.intents()});
    tree_.intents()->clear();
  }
  return {presented_, removed_, store().events(), store().needs_frames()};
}

void Scene::absorb_tick() {
  finished_exits_.clear();
  for (TrackId track : store().touched()) {
    const auto [id, prop] = store().key_of(track);
    const Slot slot = tree_.find(id);
    // A touched track may belong to an id that is not in the tree.
    if (slot == no_index) continue;
    tree_.adopt(slot, prop, track);
    tree_.mark_dirty(slot);
    if (prop != PropId::Presence) continue;

    Node& node = tree_[slot];
    const bool settled = !store().is_animating(track);
    if (node.presence.phase == Phase::Entering && settled) node.presence.phase = Phase::Present;
    // A faded node ends its exit without waiting for the rest of its curve. It is only listed
    // here, as `frame` still has to present it.
    if (node.presence.phase == Phase::Leaving && (settled || presence::has_faded(tree_, node))) {
      finished_exits_.push_back(id);
    }
  }
}

void Scene::present() {
  presenter_.present(tree_, presented_early_);
  // Without a trace these records are dropped, but each presented node keeps its own copy, which
  // `presented` returns.
  if (!trace_) presented_early_.clear();
}

const Node* Scene::find(NodeId id) const {
  const Slot slot = tree_.find(id);
  return slot == no_index ? nullptr : &tree_[slot];
}

// Tries the caller's slot before looking up the id. If slot 5 held id 7 and now holds id 9, the
// ids differ and the look-up runs.
const Node* Scene::find(NodeId id, std::uint32_t& slot) const {
  // A released slot holds no id.
  if (slot >= tree_.slot_count() || tree_[slot].id != id || id == NodeId::None) {
    // Written back on a miss too, so the stale slot is not kept.
    slot = tree_.find(id);
    if (slot == no_index) return nullptr;
  }
  return &tree_[slot];
}

std::optional<Phase> Scene::phase(NodeId id) const {
  const Node* node = find(id);
  return node ? std::optional(node->presence.phase) : std::nullopt;
}

const Presented* Scene::presented(NodeId id) const {
  const Node* node = find(id);
  return node && node->presented ? &*node->presented : nullptr;
}

const Presented* Scene::presented(NodeId id, std::uint32_t& slot) const {
  const Node* node = find(id, slot);
  return node && node->presented ? &*node->presented : nullptr;
}

std::optional<Rect> Scene::world(NodeId id) const {
  const Node* node = find(id);
  if (!node) return std::nullopt;
  // Uses the placement of the last pass, so later changes show only after `frame` or `present`.
  // The parent's offset and translation are included, as the node was placed from them.
  return snap(node->now.laid_origin, node->now.size, store().pixel_scale());
}

std::optional<Rect> Scene::rest(NodeId id) const {
  const Node* node = find(id);
  if (!node) return std::nullopt;
  const Placement& rest = node->at_rest;
  // Exact comparison works because the presenter copies `now` into `at_rest` when nothing is under
  // way.
  if (rest.origin == node->now.origin && rest.size == node->now.size) return std::nullopt;
  return snap(rest.origin, rest.size, store().pixel_scale());
}

bool Scene::is_resting_at(NodeId id, const Rect& frame) const {
  const Node* node = find(id);
  return node && is_resting_at(id, *node, frame);
}

bool Scene::is_resting_at(NodeId id, const Rect& frame, std::uint32_t& slot) const {
  const Node* node = find(id, slot);
  return node && is_resting_at(id, *node, frame);
}

bool Scene::is_resting_at(NodeId id, const Node& node, const Rect& frame) const {
  // A node on a path may have its final frame already while it is drawn elsewhere.
  if (node.presence.phase != Phase::Present || node.path) return false;
  // Compared as edges: a width read back from them need not be the one that was written.
  const std::span<const float> edges = store().values_of(node.track(PropId::Frame));
  const bool is_there =
      edges.empty() ? node.frame == frame : std::ranges::equal(edges, write_lanes(frame));
  return is_there && !store().is_node_animating(id);
}

SamplingError Scene::sampling_error() const {
  SamplingError error;
  for (Slot slot = 0; slot < tree_.slot_count(); ++slot) {
    const Node& node = tree_[slot];
    if (node.id == NodeId::None || !node.presented) continue;
    const Lanes<Rect> shown = write_lanes(node.presented->rect());
    const Lanes<Rect> wanted = write_lanes(exact::translated(tree_, slot).rect());
    for (std::size_t edge = 0; edge < shown.size(); ++edge) {
      // The result is the worst single edge over all nodes: 0.01 points at scale 2 count as 0.02
      // device pixels.
      const float pixels = std::abs(shown[edge] - wanted[edge]) * store().pixel_scale();
      error.device_pixels = std::max(error.device_pixels, pixels);
    }
    ++error.nodes;
  }
  return error;
}

bool Scene::get_lanes(NodeId id, PropId prop, std::span<float> lanes) const {
  const Node* node = find(id);
  if (!node) return false;
  // A track takes precedence over the base value.
  if (store().values_of(store().find(id, prop), lanes)) return true;
  const BaseLanes base(*node, prop);
  // Fails for an untracked paint channel, whose base has no lanes, and for a type with another
  // lane count.
  if (base.lanes().size() != lanes.size()) return false;
  std::ranges::copy(base.lanes(), lanes.begin());
  return true;
}

void Scene::set_lanes(NodeId id, PropId prop, SettleClass settle, std::span<const float> lanes) {
  const Slot slot = tree_.find(id);
  if (slot == no_index || rests_on_base(tree_, tree_[slot], prop, lanes)) return;
  // With opacity at 0.6 on its way to 1, setting 1 leaves the motion running while this is on;
  // otherwise the value is set at once.
  if (keep_converging_ && store().is_heading_for(store().find(id, prop), lanes)) return;
  tree_.set_track(slot, prop, settle, lanes);
}

void Scene::animate_lanes(NodeId id, PropId prop, SettleClass settle, const Anim& anim,
                          std::span<const float> targets) {
  const Slot slot = tree_.find(id);
  if (slot == no_index) return;
  // Recorded before the early return, so the trace shows the request even when nothing has to
  // move.
  tree_.intent(id, motion_kinds(prop), anim.curve.nominal_duration());
  if (rests_on_base(tree_, tree_[slot], prop, targets)) return;

  // Gives a new track its start: an untracked opacity of 0.5 animated to 1 starts at 0.5. Without
  // a base the track starts at the target, so there is no distance to cover.
  const BaseLanes base(tree_[slot], prop);
  const TrackId track =
      tree_.ensure_track(slot, prop, settle, base.lanes().empty() ? targets : base.lanes());
  tree_.animate_track(slot, track, targets, anim);
}

void Scene::remove_track(NodeId id, PropId prop) {
  const Slot slot = tree_.find(id);
  if (slot == no_index || !has_track(id, prop)) return;
  store().remove_track(id, prop);
  // The record still shows the track's last value, so the node has to be presented again with its
  // base.
  tree_.mark_dirty(slot);
}

// Adds an unknown id, or updates a known one. For a known node only the transition and the frame
// of `values` are used; its parent and base values stay as they are.
void Scene::insert_delayed(NodeId id, const NodeInsert& values, bool animate, float delay) {
  base::require(id != NodeId::None, "a scene node needs an id");
  const Slot slot = tree_.find(id);
  if (slot == no_index) {
    const Slot parent = values.parent ? tree_.find(*values.parent) : no_index;
    if (values.parent && parent == no_index) {
      // A named parent has to be inserted before its children; a missing one is fatal, and the
      // node does not become a root instead.
      base::fatal(fmt::format("insert NodeId({}): parent NodeId({}) isn't in the scene",
                              std::to_underlying(id), std::to_underlying(*values.parent)));
    }
    presence::begin(tree_, tree_.insert(id, parent, values), animate, delay);
    return;
  }

  Node& node = tree_[slot];
  // Assigned before the calls below, so that they find the new transition on the node.
  node.transition = values.transition;
  if (node.presence.phase == Phase::Leaving) {
    if (!animate) {
      presence::present_now(tree_, slot);
      set_frame_drawn(id, values.frame);
      return;
    }
    presence::revive(tree_, slot);
  }
  // Applies to a revived node and to one that never left, whatever `animate` says. A node on a
  // path keeps its frame.
  if (!node.path) set_frame_drawn(id, values.frame, LayoutAnim::of(reinsert_spring));
}

void Scene::remove(NodeId id) {
  if (contains(id)) presence::leave(tree_, tree_.find(id));
}

void Scene::unmount(NodeId id) {
  // The check matters within `frame` too: an id in its list may already have gone with an
  // ancestor's subtree.
  if (contains(id)) tree_.remove_now(tree_.find(id));
}

void Scene::reenter(NodeId id) {
  if (phase(id) == Phase::Present) presence::replay_enter(tree_, tree_.find(id));
}

void Scene::enter_now(NodeId id) {
  if (phase(id) == Phase::Entering) presence::present_now(tree_, tree_.find(id));
}

void Scene::land_waiting(NodeId id) {
  if (const Node* node = find(id); node && presence::is_waiting(tree_, *node)) enter_now(id);
}

void Scene::set_transition(NodeId id, const Transition& transition) {
  // A leaving node keeps the transition its exit began with; only `insert_delayed` replaces it.
  if (contains(id) && !is_leaving(id)) tree_[tree_.find(id)].transition = transition;
}

void Scene::set_frame_drawn(NodeId id, const Rect& frame, const LayoutAnim& anim,
                            const Carry& carry) {
  const Slot slot = tree_.find(id);
  if (slot != no_index) travel::lay_out(tree_, slot, frame, anim, carry, keep_converging_);
}

void Scene::set_ride_trailing(NodeId id, bool rides) {
  const Slot slot = tree_.find(id);
  if (slot == no_index) return;
  // Marks the node only when the setting really changes, so repeated calls cost no new record.
  if (std::exchange(tree_[slot].ride_trailing, rides) != rides) tree_.mark_dirty(slot);
}

void Scene::launch(NodeId id, const Rect& from, const LayoutAnim& anim) {
  if (contains(id)) travel::launch(tree_, tree_.find(id), from, anim);
}

void Scene::match_geometry_offset(NodeId old_id, NodeId new_id, const LayoutAnim& anim,
                                  Vec2 offset) {
  if (old_id == new_id || !contains(old_id) || !contains(new_id)) return;
  travel::hand_over(tree_, tree_.find(old_id), tree_.find(new_id), anim, offset);
}

void Scene::land_path(NodeId id) {
  if (contains(id)) travel::land(tree_, tree_.find(id));
}

std::optional<Carry> Scene::path_lead(NodeId id) const {
  return contains(id) ? travel::path_lead(tree_, tree_.find(id)) : std::nullopt;
}

void Scene::set_trace(std::unique_ptr<MotionTrace> trace) {
  trace_ = std::move(trace);
  // Emptied first, so that requests noted for the previous trace don't reach the new one. `frame`
  // dereferences the list whenever a trace is set, so the two have to change together.
  tree_.intents().reset();
  if (trace_) tree_.intents().emplace();
}

void Scene::trace_name(NodeId id, std::optional<std::string_view> name) {
  // Marking the node dirty puts it among the next presented records, which are what the trace is
  // given. Without a trace the name is dropped.
  if (trace_ && trace_->set_name(id, name) && contains(id)) tree_.mark_dirty(tree_.find(id));
}

void Scene::trace_namespace(NodeId id, const std::optional<TraceNamespace>& space) {
  if (trace_ && trace_->set_namespace(id, space) && contains(id)) tree_.mark_dirty(tree_.find(id));
}

}  // namespace weft_motion
