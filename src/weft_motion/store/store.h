#pragma once

#include <cstdint>
#include <initializer_list>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "weft_motion/curve.h"
#include "weft_motion/props.h"
#include "weft_motion/store/clocks.h"
#include "weft_motion/store/index_map.h"
#include "weft_motion/store/lanes.h"
#include "weft_motion/value.h"

namespace weft_motion {

/// A handle to the track of one property. It goes stale when the track is removed, even if the
/// slot is used again; the default refers to nothing.
struct TrackId {
  std::uint32_t index = no_index;
  std::uint32_t generation = 0;

  /// Whether it was handed out at all. `AnimationStore::is_alive` says whether it still holds.
  explicit operator bool() const { return index != no_index; }
  bool operator==(const TrackId&) const = default;
};

/// In a list of start velocities: the lane keeps its own, and is left alone if its target stays.
inline constexpr float own_velocity = std::numeric_limits<float>::quiet_NaN();

struct MotionEvent {
  enum class Kind : std::uint8_t {
    Settled,    ///< the track came to rest
    Completed,  ///< an `Anim::token` was released
  };

  Kind kind = Kind::Settled;
  NodeId node = NodeId::None;
  PropId prop = PropId::Opacity;
  std::uint64_t token = 0;
  /// The token's motion did not run to its end: something replaced or removed it.
  bool replaced = false;

  bool operator==(const MotionEvent&) const = default;
};

/// How smoothly moving positions were retargeted. The developer trace reads and resets it.
struct RetargetProbe {
  std::uint64_t retargets = 0;
  float max_velocity_jump = 0;
};

/// The animated values of one scene. Each property of a node is a track of 1 to 16 lanes, always
/// used with the same count. A tick costs only what moves. Main thread only.
///
/// Operations that take a `TrackId` need a live one, unless they say what a stale one gives.
class AnimationStore {
 public:
  double time() const { return clocks_.time(Clocks::global); }
  void set_time(double seconds) { clocks_.set_time(seconds); }
  /// The time on the node's own clock.
  double node_time(NodeId node) const { return clocks_.time(clocks_.of(node)); }
  float node_time_scale(NodeId node) const { return clocks_.scale(clocks_.of(node)); }
  /// Its motions carry on from where they are, at the new rate. 0 or less pauses them; a scale
  /// that isn't finite counts as 1.
  void set_node_time_scale(NodeId node, float scale);

  float pixel_scale() const { return pixel_scale_; }
  void set_pixel_scale(float scale);
  bool reduced_motion() const { return reduced_motion_; }
  void set_reduced_motion(bool reduced) { reduced_motion_ = reduced; }
  /// Counts only while it holds a value.
  std::optional<RetargetProbe>& retarget_probe() { return retarget_probe_; }

  /// The property's track, or an empty handle.
  TrackId find(NodeId node, PropId prop) const;
  bool has_track(NodeId node, PropId prop) const { return bool(find(node, prop)); }
  /// The property's track, created at rest on `initial` if there is none.
  TrackId ensure(NodeId node, PropId prop, SettleClass settle, std::span<const float> initial);
  void remove_track(NodeId node, PropId prop);
  /// Removes all of the node's tracks, and its clock.
  void remove_node(NodeId node);

  bool is_alive(TrackId track) const {
    return track.index < generations_.size() && generations_[track.index] == track.generation;
  }
  TrackKey key_of(TrackId track) const { return tracks_[track.index].key; }

  /// Rests the track at `values`, ending its motions.
  void set_raw(TrackId track, std::span<const float> values);
  /// As `set_raw`, unless it rests there already. Returns whether it changed anything.
  bool set_changed(TrackId track, std::span<const float> values);
  /// Moves the track towards `targets` from its exact state now; `velocities`, when given, are the
  /// start velocities, with `own_velocity` for a lane that has none. Returns whether any lane
  /// started or was queued.
  bool animate_raw(TrackId track, std::span<const float> targets, const Anim& anim,
                   std::span<const float> velocities = {});
  /// Shifts the track without disturbing its motion.
  void translate(TrackId track, std::span<const float> deltas);

  /// Starts what fell due, samples what moves and retires what came to rest.
  void tick();
  /// The tracks that the latest tick may have changed, or that were set before it. One can be
  /// listed twice, or have been removed since.
  std::span<const TrackId> touched() const { return touched_; }
  /// Everything up to the end of the latest tick that the one before had not seen, and what has
  /// happened since.
  std::span<const MotionEvent> events() const { return events_; }

  /// Whether any track moves, waits for a delayed start or is paused midway.
  bool any_active() const { return !active_.empty(); }
  /// The same for the tracks of one property.
  bool any_active(PropId prop) const;
  /// As `any_active`, leaving out paused clocks.
  bool needs_frames() const;
  /// The global time of the next delayed start, if nothing moves before then.
  std::optional<double> waiting_until() const;
  /// False for a stale handle.
  bool is_animating(TrackId track) const {
    return is_alive(track) && tracks_[track.index].active_position != no_index;
  }
  bool is_animating(NodeId node, PropId prop) const { return is_animating(find(node, prop)); }
  bool is_node_animating(NodeId node) const;
  /// Whether the node animates, and only some of `props`.
  bool animates_only(NodeId node, std::initializer_list<PropId> props) const;
  /// Whether the track is animating towards `values`, give or take a thousandth.
  bool is_heading_for(TrackId track, std::span<const float> values) const;

  /// The lanes as of the latest tick or set; empty for a stale handle.
  std::span<const float> values_of(TrackId track) const {
    return is_alive(track) ? lanes_.values(tracks_[track.index].block) : std::span<const float>();
  }
  /// As above, copied. False for a stale handle.
  bool values_of(TrackId track, std::span<float> values) const {
    return read_raw(track, Reading::Value, values);
  }
  /// Where the lanes end up, counting queued starts. False for a stale handle.
  bool targets_of(TrackId track, std::span<float> targets) const;
  /// The lanes at this very moment on the track's clock. False for a stale handle.
  bool sample_exact(TrackId track, std::span<Sample> samples) const;

  // Typed readers, which give nothing when the property has no track.

  template <LaneValue T = float>
  std::optional<T> get(NodeId node, PropId prop) const {
    return read<T>(node, prop, Reading::Value);
  }
  template <LaneValue T = float>
  std::optional<T> target(NodeId node, PropId prop) const {
    return read<T>(node, prop, Reading::Target);
  }
  /// As of the latest tick.
  template <LaneValue T = Vec2>
  std::optional<T> velocity(NodeId node, PropId prop) const {
    return read<T>(node, prop, Reading::Velocity);
  }
  /// At this very moment.
  template <LaneValue T = Vec2>
  std::optional<T> sample_velocity(NodeId node, PropId prop) const {
    return read<T>(node, prop, Reading::ExactVelocity);
  }

 private:
  enum class Reading : std::uint8_t { Value, Target, Velocity, ExactVelocity };

  struct Track {
    TrackKey key;
    LaneBlock block;
    double busy_until = -never;  ///< the latest end of any layer
    double next_due = never;     ///< the earliest queued start
    std::uint64_t token = 0;
    std::uint32_t active_position = no_index;
    std::uint32_t next_of_node = no_index;
    Clocks::Id clock = Clocks::global;
    SettleClass settle = SettleClass::Other;
    bool sampled_at_rest = false;  ///< while it waits or is paused, one sample is enough
  };

  template <LaneValue T>
  std::optional<T> read(NodeId node, PropId prop, Reading reading) const {
    Lanes<T> lanes;
    if (!read_raw(find(node, prop), reading, lanes)) return std::nullopt;
    return read_lanes<T>(lanes);
  }
  bool read_raw(TrackId id, Reading reading, std::span<float> out) const;

  TrackId id_at(std::uint32_t index) const { return {index, generations_[index]}; }
  void check_lanes(TrackId id, std::size_t count) const;
  void free_track(std::uint32_t index);
  void activate(std::uint32_t index);
  void deactivate(Track& track);
  void release_token(Track& track, bool replaced);
  void refresh_schedule(Track& track);
  void start_due_lanes(Track& track, double now);
  void start_lane(const Track& track, std::uint32_t lane, const LaneStart& request);
  void advance(std::uint32_t index);

  LaneArrays lanes_;
  Clocks clocks_;
  Pool<Track> tracks_;
  std::vector<std::uint32_t> generations_;  ///< by track; a removal moves it on
  IndexMap<TrackKey> by_key_;
  IndexMap<NodeId> first_of_node_;

  std::vector<std::uint32_t> active_;
  std::vector<TrackId> changed_since_tick_;
  std::vector<TrackId> touched_;
  std::vector<MotionEvent> events_;
  std::size_t events_seen_ = 0;

  float pixel_scale_ = 2;
  bool reduced_motion_ = false;
  std::optional<RetargetProbe> retarget_probe_;
};

}  // namespace weft_motion
