#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "weft_motion/layout_anim.h"
#include "weft_motion/scene/exact_geometry.h"
#include "weft_motion/scene/presentation.h"
#include "weft_motion/scene/tree.h"

namespace weft_motion {

class MotionTrace;
struct TraceNamespace;

/// What one frame changed. The lists are the scene's, valid until it is next changed.
struct FrameReport {
  std::span<const Presented> presented;
  std::span<const NodeId> removed;
  std::span<const MotionEvent> events;
  /// Whether anything still moves or waits on a running clock.
  bool moving = false;
};

struct SamplingError {
  std::uint64_t nodes = 0;
  float device_pixels = 0;
};

/// The nodes that are on screen or leaving it, with their animated properties. An operation on a
/// node that isn't in the scene does nothing, or gives nothing. Main thread only.
class Scene {
 public:
  Scene();
  Scene(Scene&&) noexcept;
  Scene& operator=(Scene&&) noexcept;
  ~Scene();

  AnimationStore& store() { return tree_.store(); }
  const AnimationStore& store() const { return tree_.store(); }

  // Frames

  void set_time(double seconds) { store().set_time(seconds); }
  /// At least 1.
  void set_pixel_scale(float scale);
  void set_reduced_motion(bool reduced);
  /// Advances to the set time: ticks the tracks, lands paths, presents what changed and removes the
  /// nodes whose exit is over.
  FrameReport frame();
  /// Presents what was set since the last frame, without advancing.
  void present();

  // Reading nodes

  bool contains(NodeId id) const { return tree_.find(id) != no_index; }
  std::optional<Phase> phase(NodeId id) const;
  bool is_leaving(NodeId id) const { return phase(id) == Phase::Leaving; }
  /// Null until the node has been presented. Valid until the scene is next changed.
  const Presented* presented(NodeId id) const;
  /// The same, looked for at `slot` first, which is then left at the node's place in the scene, or
  /// at `no_index`. A caller that keeps the slots of the nodes it reads in every frame saves the
  /// look-up of their ids.
  const Presented* presented(NodeId id, std::uint32_t& slot) const;
  /// Its snapped world rectangle, without its own offset and presence translation.
  std::optional<Rect> world(NodeId id) const;
  /// The snapped world rectangle it is heading for; nothing when it is there.
  std::optional<Rect> rest(NodeId id) const;
  /// Whether it is fully present at exactly `frame`, with nothing moving.
  bool is_resting_at(NodeId id, const Rect& frame) const;
  /// The same, looked for at `slot` first, as `presented` does.
  bool is_resting_at(NodeId id, const Rect& frame, std::uint32_t& slot) const;
  /// How far the presented rectangles are from a second, exact derivation.
  SamplingError sampling_error() const;

  // Properties. Scene properties have a base value without a track; paint channels have none.

  template <LaneValue T>
  std::optional<T> get(NodeId id, PropId prop) const {
    Lanes<T> lanes;
    if (!get_lanes(id, prop, lanes)) return std::nullopt;
    return read_lanes<T>(lanes);
  }
  /// Sets the property at once, ending its motion.
  template <LaneValue T>
  void set(NodeId id, PropId prop, SettleClass settle, const T& value) {
    set_lanes(id, prop, settle, write_lanes(value));
  }
  /// Moves the property towards `target`. The first value of a paint channel is set, not animated.
  template <LaneValue T>
  void animate(NodeId id, PropId prop, SettleClass settle, const Anim& anim, const T& target) {
    animate_lanes(id, prop, settle, anim, write_lanes(target));
  }
  bool has_track(NodeId id, PropId prop) const { return store().has_track(id, prop); }
  /// Drops the property's track, which returns it to its base value.
  void remove_track(NodeId id, PropId prop);
  /// While on, setting a value or a frame that a running motion is heading for lets it finish.
  void set_keep_converging(bool keep) { keep_converging_ = keep; }

  // Presence

  /// Adds a node under a parent that is in the scene, entering after `delay` seconds if `animate`.
  /// A known node takes the transition and the frame, and turns round if it was leaving.
  void insert_delayed(NodeId id, const NodeInsert& values, bool animate, float delay = 0);
  /// Starts the node's exit; it goes, with its subtree, when that is over.
  void remove(NodeId id);
  /// Removes the node and its subtree at once.
  void unmount(NodeId id);
  /// Replays the enter of a present node.
  void reenter(NodeId id);
  /// Skips the rest of an entering node's transition.
  void enter_now(NodeId id);
  /// Skips a delayed enter that has not begun.
  void land_waiting(NodeId id);
  /// Ignored while the node leaves.
  void set_transition(NodeId id, const Transition& transition);

  // Layout and travel

  /// Lays the node out at `frame`, relative to its parent. `carry` shifts the start of a travel.
  void set_frame_drawn(NodeId id, const Rect& frame, const LayoutAnim& anim = {},
                       const Carry& carry = {});
  /// Whether it keeps its distance to the parent's right edge while the parent's width animates.
  void set_ride_trailing(NodeId id, bool rides);
  /// Flies the node from a world rectangle to its place.
  void launch(NodeId id, const Rect& from, const LayoutAnim& anim);
  /// Replaces `old_id` by `new_id`, which takes over its geometry, radius and fill in mid-motion.
  void match_geometry_offset(NodeId old_id, NodeId new_id, const LayoutAnim& anim, Vec2 offset);
  /// Ends the node's travel at its destination.
  void land_path(NodeId id);
  /// How far a travelling node still is from its laid place; nothing unless the sizes agree.
  std::optional<Carry> path_lead(NodeId id) const;

  // Tracing

  /// From now on every frame writes a line to `trace`; null stops that.
  void set_trace(std::unique_ptr<MotionTrace> trace);
  MotionTrace* trace() { return trace_.get(); }
  const MotionTrace* trace() const { return trace_.get(); }
  void trace_name(NodeId id, std::optional<std::string_view> name);
  void trace_namespace(NodeId id, const std::optional<TraceNamespace>& space);

 private:
  bool get_lanes(NodeId id, PropId prop, std::span<float> lanes) const;
  void set_lanes(NodeId id, PropId prop, SettleClass settle, std::span<const float> lanes);
  void animate_lanes(NodeId id, PropId prop, SettleClass settle, const Anim& anim,
                     std::span<const float> targets);
  void absorb_tick();
  const Node* find(NodeId id) const;
  const Node* find(NodeId id, std::uint32_t& slot) const;
  bool is_resting_at(NodeId id, const Node& node, const Rect& frame) const;

  SceneTree tree_;
  Presenter presenter_;
  std::unique_ptr<MotionTrace> trace_;
  bool keep_converging_ = false;

  std::vector<NodeId> finished_exits_;
  std::vector<NodeId> removed_;
  std::vector<Presented> presented_;
  /// Records from `present`, kept for the trace's next line.
  std::vector<Presented> presented_early_;
};

}  // namespace weft_motion
