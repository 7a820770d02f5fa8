#pragma once

#include <optional>

class QWindow;

namespace weft::platform::qt {

/// The bounding shape of a window with rounded corners on X11, of its rows within the corners;
/// none while it fills the screen or is maximized, when its corners are square. Wayland leaves a
/// window's shape to its pixels, and so does a window without a corner radius.
class CornerShape {
 public:
  /// `window` must outlive this. `radius` in points.
  CornerShape(const QWindow& window, std::optional<float> radius);

  bool rounded() const { return radius_.has_value(); }
  /// For the window's present size and state.
  void apply();
  /// Before a frame is presented: the shape is in pixels, which a new scale moves under the same
  /// points.
  void follow_scale();

 private:
  const QWindow& window_;
  std::optional<float> radius_;
  /// The scale the shape was given in.
  double scale_ = 0;
};

}  // namespace weft::platform::qt
