#pragma once

// How a viewport moves between inputs. Each step answers whether it still does. Lengths are points.

#include <optional>

#include "weft/runtime/scroll/scroll_state.h"

namespace weft::runtime {

/// Advances the glide, or else the momentum, and keeps the offset between 0 and the axis's `end`.
bool step_axis(ScrollAxisState& axis, weft_motion::Spring glide_spring, float seconds);

struct VerticalContent {
  /// For content that is a growth stack.
  struct Rows {
    /// The last offset once the rows have their laid-out heights.
    double settled_end = 0;
    bool busy = false;
    bool may_glide = true;
    bool may_pin = true;
  };

  /// Of this moment; negative for content that is shorter than the viewport.
  double overflow = 0;
  bool sticks = false;
  std::optional<Rows> rows{};
};

/// As `step_axis`, but it also follows the content's end while pinned, pins on reaching it, and
/// eases to an end that collapsing rows are about to take away.
bool step_vertical_axis(ScrollState& state, const VerticalContent& content, float seconds);

/// One frame of a viewport that sticks to its bottom.
struct SlackFrame {
  Rect laid_out{};
  Rect presented{};
  /// Where the content is presented to end, if it is too short to fill the viewport.
  std::optional<float> short_content_bottom{};
  float grown = 0;
  bool growing = false;
  /// The last paint showed the end of the content.
  bool painted_stuck = false;
  double now = 0;
  float seconds = 0;
};

/// Lets the slack take up the movement of the viewport's edges, and works it off again.
bool step_slack(ScrollState& state, const SlackFrame& frame, const weft_motion::GrowthSpec& spec);

}  // namespace weft::runtime
