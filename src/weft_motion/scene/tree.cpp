/*
 * Keeps the nodes as a linked tree of slots and ties their tracks in the store to them. Changes
 * mark a slot dirty once, for presentation to pick up, while insertions and removals also set the
 * reshaped flag. Track changes go through ensure_track, set_track and animate_track, so that
 * marking and the node's own track table keep up with the store.
 */
#include "weft_motion/scene/tree.h"

#include <utility>

namespace weft_motion {

Slot SceneTree::insert(NodeId id, Slot parent, const NodeInsert& values) {
  // Held as a slot, and owner is looked up again after the add, so no reference has to outlive a
  // change to the pool.
  const Slot previous = owner(parent).last_child;
  const Slot slot = nodes_.add({.id = id,
                                .parent = parent,
                                .previous_sibling = previous,
                                .frame = values.frame,
                                .radius = values.radius,
                                .fill = values.fill,
                                .opacity = values.opacity,
                                .transition = values.transition});
  (previous == no_index ? owner(parent).first_child : nodes_[previous].next_sibling) = slot;
  owner(parent).last_child = slot;
  index_.assign(id, slot);
  mark_dirty(slot);
  reshaped_ = true;
  return slot;
}

void SceneTree::remove_now(Slot slot) {
  Node& node = nodes_[slot];
  while (node.first_child != no_index) remove_now(node.first_child);

  // Removing a child unlinks it here, which is what advances first_child in the loop above and
  // ends it.
  const Slot previous = node.previous_sibling;
  const Slot next = node.next_sibling;
  (previous == no_index ? owner(node.parent).first_child : nodes_[previous].next_sibling) = next;
  (next == no_index ? owner(node.parent).last_child : nodes_[next].previous_sibling) = previous;

  // Both this and remove_node look tracks up by node.id, so they must run before the id is
  // cleared.
  end_path(slot);
  store_.remove_node(node.id);
  index_.erase(node.id);
  removed_.push_back(std::exchange(node.id, NodeId::None));
  // The slot may still be listed in dirty_, so readers of that list have to check the flag.
  node.dirty = false;
  nodes_.release(slot);
  reshaped_ = true;
}

bool SceneTree::take_reshaped() {
  return std::exchange(reshaped_, false);
}

void SceneTree::mark_dirty(Slot slot) {
  if (!std::exchange(nodes_[slot].dirty, true)) dirty_.push_back(slot);
}

void SceneTree::mark_all_dirty() {
  for (Slot slot = 0; slot < nodes_.size(); ++slot) {
    // Released slots carry no id and are passed over.
    if (nodes_[slot].id != NodeId::None) mark_dirty(slot);
  }
}

void SceneTree::set_path(Slot slot, const TravelPath& path) {
  // A path that replaces another must not list the slot twice.
  if (!nodes_[slot].path) travelling_.push_back(slot);
  nodes_[slot].path = path;
}

void SceneTree::end_path(Slot slot) {
  Node& node = nodes_[slot];
  if (!node.path) return;
  node.path.reset();
  std::erase(travelling_, slot);
  store_.remove_track(node.id, PropId::Travel);
}

Vec2 SceneTree::laid_parent_origin(Slot slot) const {
  Vec2 sum{};
  // Starts at the parent, so the node's own frame is left out and a root gets zero. Ancestors at
  // (10, 20) and (5, 5) give (15, 25).
  for (Slot at = nodes_[slot].parent; at != no_index; at = nodes_[at].parent) {
    sum += nodes_[at].frame.origin();
  }
  return sum;
}

void SceneTree::adopt(Slot slot, PropId prop, TrackId track) {
  // Other properties have no place in the node's table and are ignored.
  if (is_scene_prop(prop)) nodes_[slot].tracks[static_cast<std::size_t>(prop)] = track;
}

TrackId SceneTree::ensure_track(Slot slot, PropId prop, SettleClass settle,
                                std::span<const float> initial) {
  const NodeId id = nodes_[slot].id;
  // Has to be asked before ensure, which creates the track.
  const bool is_new = !store_.has_track(id, prop);
  const TrackId track = store_.ensure(id, prop, settle, initial);
  adopt(slot, prop, track);
  if (is_new) {
    store_.set_raw(track, initial);  // so that the next tick reports it
    mark_dirty(slot);
  }
  return track;
}

TrackId SceneTree::set_track(Slot slot, PropId prop, SettleClass settle,
                             std::span<const float> values) {
  const TrackId track = ensure_track(slot, prop, settle, values);
  if (store_.set_changed(track, values)) mark_dirty(slot);
  return track;
}

void SceneTree::animate_track(Slot slot, TrackId track, std::span<const float> targets,
                              const Anim& anim, std::span<const float> velocities) {
  if (store_.animate_raw(track, targets, anim, velocities)) mark_dirty(slot);
}

}  // namespace weft_motion
