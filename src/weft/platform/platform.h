#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "weft/core/color.h"
#include "weft/events/shortcut.h"
#include "weft/platform/events.h"
#include "weft/platform/handoff.h"
#include "weft/platform/hot_keys.h"
#include "weft/platform/window.h"

namespace weft::platform {

class Clipboard;
class MainQueue;

/// The user's desktop preferences.
struct Settings {
  bool dark = true;
  std::optional<Color> accent{};
  bool reduced_motion = false;
  bool full_keyboard_access = true;
  /// Seconds.
  double double_click_interval = 0.5;

  bool operator==(const Settings&) const = default;
};

/// What only some desktops can do. Asking another for it does nothing.
struct Capabilities {
  /// A window may draw its own title bar under the desktop's buttons.
  bool custom_titlebar = false;
  /// Other clients can be kept from reading the keyboard (`Window::set_secure_input`).
  bool secure_input = false;
  bool dock_icon = false;
  /// What is drawn into a hidden window is there when it appears.
  bool hidden_drawing = false;
  /// A window can choose, and learn, its place on the desktop.
  bool window_positions = false;
  /// The desktop shows help texts itself (`Window::add_tooltip`).
  bool native_tooltips = false;
  /// The desktop shapes a translucent window's shadow from its pixels, and shapes it again when
  /// asked (`Window::refresh_shadow`).
  bool window_shadow = false;
  /// A transparent borderless window can have its corners rounded
  /// (`WindowAttributes::corner_radius`).
  bool shaped_corners = false;
  /// Views of the desktop's own translucent materials can lie beneath a translucent window's
  /// pixels (`Window::add_material`).
  bool native_materials = false;
  /// Of the newer glass kind too.
  bool glass_materials = false;
  /// Those views only blur what lies behind them, so the window tints them itself.
  bool untinted_materials = false;
  /// The pointer's place and buttons can be read wherever it is, over other programs' windows
  /// too, and not only during a window's own events.
  bool pointer_anywhere = false;
};

/// Seconds on the monotonic clock.
double monotonic_seconds();

/// The desktop, as the window hosts see it. Main thread only, apart from `main_queue`.
///
/// Events are only ever returned by `wait`, so nothing interrupts a host.
class Platform {
 public:
  virtual ~Platform() = default;

  /// Seconds. All times and deadlines are on this clock.
  virtual double now() const = 0;
  /// Sleeps until there are events, the main queue has run something, or the deadline has come.
  virtual std::vector<Event> wait(std::optional<double> deadline) = 0;
  virtual std::shared_ptr<MainQueue> main_queue() = 0;

  virtual Capabilities capabilities() const = 0;
  virtual Settings settings() = 0;
  /// The main one first.
  virtual std::vector<Display> displays() const = 0;
  /// On the desktop, in points.
  virtual Point pointer_position() const = 0;
  /// Whether the left button is down now, over whichever window.
  virtual bool left_button_down() const { return false; }

  /// It starts hidden.
  virtual std::expected<std::unique_ptr<Window>, std::string> create_window(
      const WindowAttributes& attributes) = 0;
  virtual Clipboard& clipboard() = 0;
  /// Hands an ASCII URL to the user's application for it; answers whether one took it.
  virtual bool open_url(const std::string& url) = 0;
  /// Bytes that are no image leave the icon as it was.
  virtual void set_icon(std::string_view encoded) = 0;
  /// What later starts hand over comes out of `wait` from now on, as `OpenUrl` for each URL and
  /// then `Reopen`.
  virtual void listen_for_handoffs(handoff::Listener listener) = 0;
  /// `Unsupported` where the desktop session cannot give them.
  virtual std::expected<std::unique_ptr<HotKeys>, shortcuts::ShortcutError> hot_keys() {
    return std::unexpected(shortcuts::ShortcutError{shortcuts::ShortcutError::Kind::Unsupported});
  }
};

}  // namespace weft::platform
