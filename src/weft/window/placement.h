#pragma once

#include <optional>
#include <vector>

#include "weft/events/window_requests.h"
#include "weft/platform/platform.h"
#include "weft/window/bounds.h"

namespace weft::runtime {
class Runtime;
}

namespace weft::window {

/// Keeps a window's frame and its runtime's viewport in step: it carries out what the application
/// asks of the frame, and tells the runtime what the desktop made of it. While there is no window,
/// it remembers where the next one should go.
class Placement {
 public:
  Placement(platform::Platform& platform, runtime::Runtime& runtime,
            const app::Description& description);

  const SizeLimits& limits() const { return limits_; }
  /// For the next window.
  Size size() const { return size_; }
  /// Null while there is none.
  void set_window(platform::Window* window);

  // Each of these two forgets the other.
  void set_position(app::PixelPoint position);
  void place(const app::PlaceRequest& request);
  /// Applies the last `place` again.
  void restore();

  /// Carries out a frame's request of the window's frame, if any. With a `time`, it may start an
  /// animation.
  void carry_out(std::optional<el::FrameRequest> request, std::optional<double> time);
  void step(double time);
  /// Ends an animation at its target.
  void land();
  bool animating() const { return anim_.has_value(); }
  /// Whether the frame is at rest, so that a resize can only be the user's.
  bool steady() const;

  void resized(Size size, float scale);
  /// Answers whether an element is waiting to hear of it.
  bool moved();

 private:
  Rect target_of(std::optional<Size> size, bool center) const;
  void set_frame(Rect content);
  bool is_own_resize(Size size);

  platform::Platform& platform_;
  runtime::Runtime& runtime_;
  platform::Window* window_ = nullptr;

  SizeLimits limits_;
  Size size_;
  std::optional<app::PixelPoint> position_;
  std::optional<app::PlaceRequest> place_;

  /// Of the content.
  std::optional<FrameAnim> anim_;
  /// The frames that were asked for lately, oldest first. The desktop follows in its own time, or
  /// not at all.
  std::vector<Rect> asked_;
  double asked_at_ = 0;
};

}  // namespace weft::window
