#pragma once

#include <array>
#include <cstdint>

// Springs that the vertex shader samples, so that records move and fade without being painted or
// uploaded again. The layouts mirror shaders/springs.glsl.
namespace weft::render {

/// Seconds in two floats, which keeps a fraction of a frame after days of uptime.
struct SpringTime {
  static SpringTime at(double seconds);

  float whole = 0;
  float fraction = 0;
};

/// How a track moves, numbered as the motion engine numbers its springs' layers.
enum class SpringKind : uint32_t {
  Rest,
  /// e^(-decay t) (a cos(frequency t) + b sin(frequency t)); c and d likewise for the velocity.
  Underdamped,
  /// e^(-decay t) (a + b t); c and d likewise for the velocity.
  Critical,
  /// a e^(c t) + b e^(d t).
  Overdamped,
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

static_assert(sizeof(SpringTrack) == 48 && sizeof(SpringNode) == 144);

}  // namespace weft::render
