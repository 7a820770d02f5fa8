#pragma once

#include <array>
#include <cstdint>

#include "weft/render/shader_interface.h"

// Springs that the vertex shader samples, so that records move and fade without being painted or
// uploaded again, laid out as shader_interface.list says.
namespace weft::render {

/// Seconds in two floats, which keeps a fraction of a frame after days of uptime.
struct SpringTime {
  static SpringTime at(double seconds);

  float whole = 0;
  float fraction = 0;
};

/// A spring frozen into closed form: an offset from `goal` that reaches 0 after `duration`.
struct SpringTrack {
  static SpringTrack resting_at(float goal) { return {.goal = goal}; }

  double settles_at() const;

  std::array<float, 4> coefficients{};
  float decay_rate = 0;
  float angular_frequency = 0;
  float goal = 0;
  /// A `SpringKind`.
  uint32_t kind = 0;
  SpringTime start;
  float duration = 0;
  float unused = 0;
};

/// An offset in pixels and an opacity. Clips stay where they are.
struct SpringNode {
  SpringTrack x;
  SpringTrack y;
  SpringTrack opacity = SpringTrack::resting_at(1);

  double settles_at() const;
};

static_assert(gpu_layout::SpringTrack<SpringTrack>::matches &&
              gpu_layout::SpringNode<SpringNode>::matches);

}  // namespace weft::render
