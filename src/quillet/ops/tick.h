// What the passing of time did to the state, which each part that ages adds to.
#pragma once

#include <algorithm>
#include <optional>

namespace quillet::ops {

/// What the passing of time did.
struct Tick {
  bool changed = false;
  /// When there will be more to do.
  std::optional<double> next;

  void again_at(double time) { next = std::min(next.value_or(time), time); }
};

}  // namespace quillet::ops
