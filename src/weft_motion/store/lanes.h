#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ranges>
#include <span>
#include <vector>

#include "weft_motion/layer.h"
#include "weft_motion/store/pool.h"
#include "weft_motion/value.h"

namespace weft_motion {

/// Consecutive lanes that hold one value.
struct LaneBlock {
  std::uint32_t first = 0;
  std::uint32_t count = 0;

  auto lanes() const { return std::views::iota(first, first + count); }
};

/// A request to move one lane.
struct LaneStart {
  Curve curve;
  double time = 0;
  float target = 0;
  std::optional<float> velocity;  ///< the lane's own when absent
  bool additive = false;
};

/// Every animated float, as parallel arrays. A lane's value is its target plus the offsets of its
/// layers, so a retarget never needs to know where an earlier motion began.
class LaneArrays {
 public:
  /// Additive retargets beyond this many running layers fold the lane into one.
  static constexpr int max_layers = 8;

  LaneBlock allocate(std::span<const float> values);
  void release(LaneBlock block);

  /// As of the latest `advance` or `set`.
  std::span<const float> values(LaneBlock block) const {
    return {values_.data() + block.first, block.count};
  }
  std::span<const float> velocities(LaneBlock block) const {
    return {velocities_.data() + block.first, block.count};
  }
  /// The exact value and velocity at any time.
  Sample sample(std::uint32_t lane, double time) const;
  /// Where the lane ends up, counting a queued start.
  float final_target(std::uint32_t lane) const;
  /// When its last layer ends.
  double end_time(std::uint32_t lane) const;
  /// When its queued start falls due, or `never`.
  double due_time(std::uint32_t lane) const;

  /// Rests the lane at `value`.
  void set(std::uint32_t lane, float value);
  /// Rests the lane exactly on its target.
  void settle(std::uint32_t lane) { set(lane, targets_[lane]); }
  /// Starts a motion from the lane's exact state at `request.time`, cancelling a queued one.
  void start(std::uint32_t lane, const LaneStart& request, Tolerance tolerance);
  /// Keeps a start for later, in place of any other.
  void queue(std::uint32_t lane, const LaneStart& request);
  /// Runs the queued start if it is due, from its own time so that a late frame stays in phase.
  void start_if_due(std::uint32_t lane, double time, Tolerance tolerance);
  /// Refreshes the lane's value and velocity.
  void advance(std::uint32_t lane, double time);

  /// Moves the lane, with whatever it is doing, in space or in time.
  void translate(std::uint32_t lane, float delta);
  void shift(std::uint32_t lane, double seconds);

 private:
  struct Extra {
    Layer layer;
    std::uint32_t next;
  };

  void add_layer(std::uint32_t lane, const LaneStart& request, Sample now, Tolerance tolerance);
  /// Returns how many extra layers are left.
  int drop_ended_extras(std::uint32_t lane, double time);
  void drop_extras(std::uint32_t lane);
  void drop_queued(std::uint32_t lane);

  std::vector<float> targets_;
  std::vector<float> values_;
  std::vector<float> velocities_;
  std::vector<Layer> layers_;
  std::vector<std::uint32_t> first_extra_;
  std::vector<std::uint32_t> queued_start_;

  Pool<Extra> extras_;
  Pool<LaneStart> queued_;
  /// The first lanes of released blocks, by lane count.
  std::array<std::vector<std::uint32_t>, max_lanes + 1> free_blocks_;
};

}  // namespace weft_motion
