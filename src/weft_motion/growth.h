#pragma once

#include <limits>
#include <optional>
#include <string_view>

#include "weft_motion/spring.h"

namespace weft_motion {

/// How the rows of an element change height. Lengths are points.
struct GrowthSpec {
  Spring spring = {0.32f, 0};
  std::string_view name = "feather";  ///< static text
  float edge_high = 28;               ///< the largest edge amount
  float edge_low = 18;                ///< the smallest one while a row still grows
  float edge_decay = 108;             ///< points per second by which the edge amount falls
  float approach = 1;                 ///< scales the speed of continuous growth near its target
  float duration_scale = 1;           ///< scales the spring's duration

  bool operator==(const GrowthSpec&) const = default;
};

/// A motion of its own for one kind of row.
struct GrowKind {
  Spring spring = {};
  std::optional<float> edge_max = {};
  /// Heights are animated only up to here; the rest is a jump.
  float threshold = std::numeric_limits<float>::infinity();

  bool operator==(const GrowKind&) const = default;
};

/// The animated height of one growing element, in points, advanced in fixed steps.
///
/// It also carries a lift: an offset for the content that rides on the growth, so that text above a
/// growing region can stay still on screen and catch up when the growth ends.
struct GrowTrack {
  static constexpr int steps_per_second = 240;
  static constexpr float step_seconds = 1.0f / steps_per_second;

  /// The lift as a function of the current height.
  struct LiftLine {
    float base = 0;
    float slope = 0;
  };

  /// A track at rest at `height`.
  static GrowTrack at(float height, float min_duration = 0);

  float lift() const;
  bool at_rest() const;
  bool is_growing() const { return target - current > 1.0f / 128; }

  void set_kind(bool is_continuous, bool is_stretched, const std::optional<GrowKind>& own_kind);
  void retarget(float height);
  /// Animates only `amount` of the remaining growth, and carries the rest as lift.
  void ride_up(float amount);
  /// Shrinks at once by up to `line`, while the lift keeps the content in place.
  void hide_above(float line);
  /// Advances by `step_seconds`. `capped` lowers the top speed to 450 points per second.
  void step(const GrowthSpec& spec, bool capped);

  float current = 0;
  float velocity = 0;
  float target = 0;
  /// An intermediate target; on reaching it the track jumps to the real one.
  std::optional<float> hold;
  std::optional<LiftLine> lift_line;
  /// The lift that was left when holds were reached. The runtime takes it and resets it.
  float settled_lift = 0;
  /// How much of the growing edge paint feathers.
  float edge = 0;
  /// The runtime's: the share of each change of height that the enclosing scroller follows.
  std::optional<float> scroll_follow;

  std::optional<GrowKind> kind;  ///< never set on a continuous track
  bool continuous = false;       ///< content keeps arriving
  bool stretch = false;          ///< long distances take longer
  bool catch_up = false;         ///< is, or has been since it last rested, continuous
  float min_duration = 0;        ///< of the growth spring

  float time = 0;         ///< seconds since the motion began
  float distance = 0;     ///< to the target when that was set
  float energy = 0;       ///< recent continuous growth, which stiffens the pursuit
  float since_start = 0;  ///< seconds of catching up since content stopped arriving
};

}  // namespace weft_motion
