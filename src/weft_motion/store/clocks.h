#pragma once

#include <cstdint>

#include "weft_motion/props.h"
#include "weft_motion/store/index_map.h"
#include "weft_motion/store/pool.h"

namespace weft_motion {

/// The global clock, and one scaled clock for each other rate that some node runs at.
class Clocks {
 public:
  using Id = std::uint32_t;
  static constexpr Id global = 0;

  Clocks() { clocks_.add({}); }

  double time(Id clock) const { return clocks_[clock].time; }
  float scale(Id clock) const { return clocks_[clock].scale; }
  bool is_paused(Id clock) const { return scale(clock) == 0; }
  Id of(NodeId node) const;

  /// Sets the global time; the other clocks advance by their share of the difference.
  void set_time(double time);
  /// Moves the node to the clock of that scale, which is created at the global time if need be.
  Id assign(NodeId node, float scale);
  /// Returns the node to the global clock.
  void release(NodeId node);

 private:
  struct Clock {
    double time = 0;
    float scale = 1;
    std::uint32_t users = 0;
  };

  Id find_or_add(float scale);

  Pool<Clock> clocks_;
  IndexMap<NodeId> node_clocks_;
};

}  // namespace weft_motion
