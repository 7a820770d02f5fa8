#pragma once

#include <optional>

#include "weft/app/window_options.h"
#include "weft/core/geometry.h"
#include "weft_motion/spring.h"

// The arithmetic of a window's size and place. Rectangles are in points on the desktop.
namespace weft::app {
struct Description;
}
namespace weft::el {
struct FrameRequest;
}

namespace weft::window {

struct SizeLimits {
  /// A minimum above the maximum is lowered to it.
  static SizeLimits of(const app::Description& description);
  Size clamp(Size size) const;

  Size min{};
  std::optional<Size> max{};
};

/// To whole device pixels.
Rect snap(Rect frame, float scale);

/// Where a request puts a window of `size` on a display.
Rect placed_frame(const app::PlaceRequest& request, Size size, Rect display);

/// A frame of `size` in the middle of the work area, a quarter of the way down.
Rect centered_frame(Size size, Rect work_area);

/// `frame` at another size. It moves only as far as it must not to grow out of the work area.
Rect resized_frame(Rect frame, Size size, Rect work_area);

/// Nothing for a request that asks for a jump.
std::optional<weft_motion::Spring> spring_of(const el::FrameRequest& request);

/// A window's frame on its way to another, on four springs. Times are seconds.
class FrameAnim {
 public:
  struct Sample {
    Rect frame{};
    Rect velocity{};
  };

  /// Continues from the `running` animation, or else from rest at `current`. Without a spring it
  /// is a jump.
  static FrameAnim retarget(const std::optional<FrameAnim>& running,
                            std::optional<weft_motion::Spring> spring, Rect current, Rect target,
                            double time);

  Sample sample(double time) const;
  /// Follows the user's moving of the window.
  void shift(Vec2 by);

  Rect target() const { return target_; }
  std::optional<weft_motion::Spring> spring() const { return spring_; }
  bool ended(double time) const { return !spring_ || time >= end_; }

 private:
  Sample from_;
  Rect target_;
  double start_ = 0;
  double end_ = 0;
  std::optional<weft_motion::Spring> spring_;
};

}  // namespace weft::window
