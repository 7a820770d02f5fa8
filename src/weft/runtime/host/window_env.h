#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <utility>

#include "weft/core/color.h"
#include "weft/core/geometry.h"
#include "weft/runtime/lifecycle.h"

namespace weft::runtime {

/// The desktop's accent and focus-ring colours, for each appearance.
struct SystemAccent {
  Color light{0, 0.194618f, 1, 1};
  Color dark{0.003035f, 0.23074f, 1, 1};
  Color focus_light = light.with_alpha(0.5f);
  Color focus_dark = dark.with_alpha(0.5f);

  bool operator==(const SystemAccent&) const = default;
};

/// What the host knows about the window when it makes the runtime.
struct WindowSetup {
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
};

class MotionApplier;
class Runtime;
class Transactions;
class WindowEvents;
namespace runtime_tests {
struct EnvWriter;
}  // namespace runtime_tests

/// What the host knows about the window, as the window's parts read it. Each kind of change has
/// its writer, whose key its mutators take: the host edge, which carries out the host's commands;
/// the window's events, which move, resize and focus it; the latch, which takes a blending that
/// handlers asked for; and the motion apply, which takes the height of content that sizes the
/// window. A commit reads it throughout, so it changes only between commits, but for the height
/// that the apply itself finds.
class WindowEnv {
 public:
  explicit WindowEnv(const WindowSetup& setup = {}) : values_(setup) {}

  const WindowSetup& values() const { return values_; }
  Size viewport() const { return values_.viewport; }
  float scale() const { return values_.scale; }
  Point origin() const { return values_.origin; }
  float titlebar_inset() const { return values_.titlebar_inset; }
  std::optional<bool> focused() const { return values_.focused; }
  bool dark() const { return values_.dark; }
  const SystemAccent& accent() const { return values_.accent; }
  bool system_reduced_motion() const { return values_.system_reduced_motion; }
  bool blend_srgb() const { return values_.blend_srgb; }
  bool transparent() const { return values_.transparent; }
  bool overlay() const { return values_.overlay; }
  bool full_keyboard_access() const { return values_.full_keyboard_access; }
  bool desktop_text_keys() const { return values_.desktop_text_keys; }
  bool drag_out_allowed() const { return values_.drag_out_allowed; }
  double double_click_interval() const { return values_.double_click_interval; }
  bool sizes_to_content() const { return values_.sizes_to_content; }
  std::optional<float> content_height() const { return values_.content_height; }
  bool content_resize_check() const { return values_.content_resize_check; }
  std::optional<double> presents_at() const { return values_.presents_at; }

  /// A content height as the window would take it: up to a whole device pixel, and at least 1.
  float whole_pixel_height(float height) const {
    return std::max(std::ceil(height * values_.scale - 0.001f) / values_.scale, 1.0f);
  }

  // The host edge's, for what a host command sets. Answers whether the value changed.

  template <class Field>
  bool change(Field WindowSetup::* field, std::type_identity_t<Field> value, Passkey<Runtime> key) {
    key.lifecycle().require_outside_commit("a host command changes the window outside a commit");
    const Field before = std::exchange(values_.*field, std::move(value));
    return before != values_.*field;
  }

  // The window events'. Each answers the value before.

  Size resize(Size viewport, Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window is resized outside a commit");
    return std::exchange(values_.viewport, viewport);
  }
  float rescale(float scale, Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window's scale changes outside a commit");
    return std::exchange(values_.scale, scale);
  }
  Point move(Point origin, Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window moves outside a commit");
    return std::exchange(values_.origin, origin);
  }
  SystemAccent recolor(const SystemAccent& accent, Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the desktop's accent changes outside a commit");
    return std::exchange(values_.accent, accent);
  }
  std::optional<bool> focus(bool focused, Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("the window's focus changes outside a commit");
    return std::exchange(values_.focused, focused);
  }
  /// The user resized a window that follows its content, so it follows the window for now.
  void forget_content_height(Passkey<WindowEvents> key) {
    key.lifecycle().require_outside_commit("a user's resize arrives outside a commit");
    values_.content_height.reset();
  }

  // The latch's.

  void set_blend_srgb(bool srgb, Passkey<Transactions> key) {
    key.lifecycle().require_outside_commit(
        "a blending that handlers asked for is latched "
        "outside a commit");
    values_.blend_srgb = srgb;
  }

  // The motion apply's.

  void set_content_height(float height, Passkey<MotionApplier> key) {
    key.lifecycle().require_committing(CommitStage::Applying,
                                       "the content's height is taken when a commit is applied");
    values_.content_height = height;
  }

  // A test's, which sets what no host command sets.

  WindowSetup& edit(Passkey<runtime_tests::EnvWriter> key) {
    key.lifecycle().require_outside_commit("a test sets the window between commits");
    return values_;
  }

 private:
  WindowSetup values_;
};

}  // namespace weft::runtime
