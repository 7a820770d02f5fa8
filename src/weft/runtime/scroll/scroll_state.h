#pragma once

#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"
#include "weft/events/events.h"
#include "weft_motion/growth.h"
#include "weft_motion/spring.h"

namespace weft::runtime {

/// A glide covers at most this many viewports; the rest of the way is a jump.
inline constexpr double kLongestGlide = 2;

/// How far one page scrolls a viewport of this height.
constexpr double page_length(float viewport_height) {
  return 0.9f * viewport_height;
}

/// A viewport's position along one axis, in points from the start of its content.
struct ScrollAxisState {
  double offset = 0;
  /// The largest offset as of the last scroll step; never negative.
  double end = 0;
  /// The momentum of a fling, in points per second.
  float velocity = 0;

  bool gliding = false;
  float glide_velocity = 0;
  /// The glide aims at the smaller of this and `end`; at `end` when absent.
  std::optional<double> glide_target;

  /// Ends momentum and glide.
  void stop() {
    velocity = glide_velocity = 0;
    gliding = false;
    glide_target.reset();
  }
  /// Aims the glide at `target`, no faster than a spring of `duration` can stop there.
  void glide_to(double target, float duration);
};

/// An extra offset that absorbs the movements of a pinned viewport's own edges.
struct Slack {
  /// Its `current` is the slack in points.
  weft_motion::GrowTrack track{};
  /// When the content last grew, on the motion clock.
  double started_at = 0;
  Size window_size{};
  /// The viewport's presented box at the previous step.
  std::optional<Rect> previous{};
  float substep_time = 0;
  /// A relayout moved the viewport, and it is not yet presented where that put it.
  bool awaits_placement = false;
  bool easing = false;
  bool moving = false;
};

struct ScrollState {
  static constexpr weft_motion::Spring kDefaultGlide{0.32f, 0};

  ScrollAxisState x;
  ScrollAxisState y;
  weft_motion::Spring glide_spring = kDefaultGlide;

  /// Something other than a glide moved the viewport since the last scroll step.
  bool wheel_input = false;
  /// The last scroll step saw such input, or momentum.
  bool user_moving = false;
  /// Counts down the frames for which an instant jump still counts as motion.
  std::uint8_t jump_frames = 0;
  /// A reveal holds the offset, so the next commit must not move it to follow an anchor row.
  bool held = false;

  /// The viewport follows the end of its content.
  bool pinned = false;
  /// Where the content really ends, while rows that leave still take room.
  std::optional<double> hold_cap;
  bool shrink_glide = false;
  bool user_scrolled_busy = false;
  Slack slack;

  // What the element's watchers were last told.
  std::optional<bool> reported_at_end;
  std::optional<bool> reported_far_from_end;
  std::optional<el::ScrollPos> reported_position;

  bool in_motion() const { return x.gliding || y.gliding || wheel_input || user_moving; }
  /// Jumps to a vertical offset within the range, and pins a viewport that sticks to its bottom if
  /// that is where it lands.
  void jump_y(double offset, bool sticks_to_bottom);
  void jump_x(double offset);
};

}  // namespace weft::runtime
