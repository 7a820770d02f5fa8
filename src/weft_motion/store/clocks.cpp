/*
 * Keeps a time for each playback rate in use and counts the nodes on it, so that a clock's slot is
 * reused once its last node leaves. Nodes on the global clock are neither mapped nor counted.
 */
#include "weft_motion/store/clocks.h"

namespace weft_motion {

Clocks::Id Clocks::of(NodeId node) const {
  const Id clock = node_clocks_.find(node);
  return clock == no_index ? global : clock;
}

void Clocks::set_time(double time) {
  const double elapsed = time - clocks_[global].time;
  clocks_[global].time = time;
  for (Id clock = global + 1; clock < clocks_.size(); ++clock) {
    // Over 0.1 s of global time, a clock of scale 0.5 gains 0.05 s.
    if (!is_paused(clock)) clocks_[clock].time += elapsed * scale(clock);
  }
}

Clocks::Id Clocks::assign(NodeId node, float scale) {
  release(node);
  if (scale == 1) return global;
  const Id clock = find_or_add(scale);
  ++clocks_[clock].users;
  node_clocks_.assign(node, clock);
  return clock;
}

void Clocks::release(NodeId node) {
  const Id clock = of(node);
  if (clock == global) return;
  node_clocks_.erase(node);
  if (--clocks_[clock].users == 0) clocks_.release(clock);
}

Clocks::Id Clocks::find_or_add(float scale) {
  for (Id clock = global + 1; clock < clocks_.size(); ++clock) {
    // A released clock stays readable in the pool; its user count of 0 rules it out here.
    if (clocks_[clock].users > 0 && clocks_[clock].scale == scale) return clock;
  }
  return clocks_.add({.time = time(global), .scale = scale});
}

}  // namespace weft_motion
