#pragma once

#include <algorithm>
#include <cmath>
#include <optional>

#include "weft/core/color.h"
#include "weft/core/geometry.h"

namespace weft::runtime {

/// The desktop's accent and focus-ring colours, for each appearance.
struct SystemAccent {
  Color light{0, 0.194618f, 1, 1};
  Color dark{0.003035f, 0.23074f, 1, 1};
  Color focus_light = light.with_alpha(0.5f);
  Color focus_dark = dark.with_alpha(0.5f);

  bool operator==(const SystemAccent&) const = default;
};

/// What the host knows about the window. A host that changes something a view can see, other than
/// through `WindowEvents`, calls `Runtime::invalidate`.
struct WindowEnv {
  /// The content size in points.
  Size viewport{};
  /// Device pixels per point.
  float scale = 1;
  /// The content's place on the screen, in points.
  Point origin{};
  /// The width that the window's own buttons take at the leading edge of the title bar.
  float titlebar_inset = 0;
  /// Whether the window has the keyboard; absent until the host says.
  std::optional<bool> focused{};

  bool dark = false;
  SystemAccent accent{};
  bool system_reduced_motion = false;
  /// Translucent colours blend in sRGB space instead of linear light.
  bool blend_srgb = false;
  bool transparent = false;
  /// Overlay windows cannot open file dialogs.
  bool overlay = false;

  /// Tab stops at every control, not only at inputs and lists.
  bool full_keyboard_access = true;
  /// Text inputs follow the desktop's editing keys. Scripts leave this off and mean their keys
  /// literally.
  bool desktop_text_keys = false;
  /// The host can start drags to other applications.
  bool drag_out_allowed = false;
  /// Seconds.
  double double_click_interval = 0.5;

  /// The window's height follows its content.
  bool sizes_to_content = false;
  std::optional<float> content_height{};
  /// The window's frame is at rest, so a resize must come from the user.
  bool content_resize_check = false;
  /// When the frame being made is expected on screen, in seconds on the platform's clock: set by a
  /// real window before each frame.
  std::optional<double> presents_at{};

  /// A content height as the window would take it: up to a whole device pixel, and at least 1.
  float whole_pixel_height(float height) const {
    return std::max(std::ceil(height * scale - 0.001f) / scale, 1.0f);
  }
};

}  // namespace weft::runtime
