#pragma once

#include <optional>
#include <span>
#include <vector>

#include "weft_motion/scene/node.h"
#include "weft_motion/store/index_map.h"
#include "weft_motion/store/pool.h"
#include "weft_motion/store/store.h"

namespace weft_motion {

/// The scene's nodes and their tracks: the state that presence, travel and presentation work on.
class SceneTree {
 public:
  AnimationStore& store() { return store_; }
  const AnimationStore& store() const { return store_; }

  /// The node's slot, or `no_index`.
  Slot find(NodeId id) const { return index_.find(id); }
  Node& operator[](Slot slot) { return nodes_[slot]; }
  const Node& operator[](Slot slot) const { return nodes_[slot]; }
  Slot slot_count() const { return nodes_.size(); }
  Slot first_root() const { return roots_.first_child; }

  /// Adds a present node as the last child of `parent`, or as the last root for `no_index`.
  Slot insert(NodeId id, Slot parent, const NodeInsert& values);
  /// Removes the node and its subtree, with all their tracks.
  void remove_now(Slot slot);
  /// The nodes removed since the list was last emptied, children before their parents.
  std::vector<NodeId>& removed() { return removed_; }
  /// Whether nodes came or went since the last call.
  bool take_reshaped();

  void mark_dirty(Slot slot);
  void mark_all_dirty();
  /// Every dirty slot, among others that were removed since. Presentation empties it.
  std::vector<Slot>& dirty() { return dirty_; }

  /// The slots that have a path.
  std::span<const Slot> travelling() const { return travelling_; }
  void set_path(Slot slot, const TravelPath& path);
  /// Drops the node's path and its travel track.
  void end_path(Slot slot);
  /// The sum of the ancestors' frame origins: where the node's parent is laid out.
  Vec2 laid_parent_origin(Slot slot) const;

  /// Notes a track that the store reported, which may have been created behind the tree's back.
  void adopt(Slot slot, PropId prop, TrackId track);
  /// The property's track, created at rest on `initial` if there is none.
  TrackId ensure_track(Slot slot, PropId prop, SettleClass settle, std::span<const float> initial);
  /// Rests the property at `values`, creating its track if need be.
  TrackId set_track(Slot slot, PropId prop, SettleClass settle, std::span<const float> values);
  void animate_track(Slot slot, TrackId track, std::span<const float> targets, const Anim& anim,
                     std::span<const float> velocities = {});

  /// A scene property as of the latest tick, or `fallback` without a track.
  template <LaneValue T>
  T value_or(const Node& node, PropId prop, const T& fallback) const {
    const std::span<const float> lanes = store_.values_of(node.track(prop));
    return lanes.size() == Animatable<T>::lanes ? read_lanes<T>(lanes) : fallback;
  }
  /// Where a scene property ends up, or `fallback` without a track.
  template <LaneValue T>
  T target_or(const Node& node, PropId prop, const T& fallback) const {
    Lanes<T> lanes;
    return store_.targets_of(node.track(prop), lanes) ? read_lanes<T>(lanes) : fallback;
  }
  /// The lanes of a scene property at this very moment; without a track, `fallback` at rest.
  template <LaneValue T>
  std::array<Sample, Animatable<T>::lanes> sample_or(const Node& node, PropId prop,
                                                     const T& fallback) const {
    std::array<Sample, Animatable<T>::lanes> samples;
    if (store_.sample_exact(node.track(prop), samples)) return samples;
    const Lanes<T> lanes = write_lanes(fallback);
    for (std::size_t i = 0; i < lanes.size(); ++i) samples[i].value = lanes[i];
    return samples;
  }

  /// Notes for the trace that a motion was asked for.
  void intent(NodeId id, MotionKinds kinds, float seconds) {
    if (intents_) intents_->push_back({id, kinds, seconds});
  }
  /// Collected only while this holds a list.
  std::optional<std::vector<MotionIntent>>& intents() { return intents_; }

 private:
  /// The node whose child list a child of `parent` is in.
  Node& owner(Slot parent) { return parent == no_index ? roots_ : nodes_[parent]; }

  AnimationStore store_;
  Pool<Node> nodes_;
  Node roots_;
  IndexMap<NodeId> index_;
  std::vector<Slot> dirty_;
  std::vector<Slot> travelling_;
  std::vector<NodeId> removed_;
  std::optional<std::vector<MotionIntent>> intents_;
  bool reshaped_ = false;
};

}  // namespace weft_motion
