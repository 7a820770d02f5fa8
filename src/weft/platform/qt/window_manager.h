#pragma once

#include <array>
#include <cstdint>

#include <xcb/xcb.h>

class QWindow;

namespace weft::platform::qt {

/// Asks the window manager, as the desktop's conventions have it, for states of a mapped window.
/// Wayland has no such requests. Lives for one round of requests, which it sends when it goes.
class WindowManager {
 public:
  explicit WindowManager(const QWindow& window);
  ~WindowManager();
  WindowManager(const WindowManager&) = delete;
  WindowManager& operator=(const WindowManager&) = delete;

  /// Two states at a time, as the convention allows.
  void set_states(bool on, const char* first, const char* second = nullptr);
  void on_every_desktop();
  /// Asks for an iconified window back as it was, which a manager that takes the request does
  /// without giving it the focus, unlike mapping it again.
  void restore();
  /// Whether the manager has the window iconified now.
  bool iconic() const;
  bool composited() const;

 private:
  void ask(const char* type, std::array<std::uint32_t, 4> data) const;

  const QWindow& window_;
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace weft::platform::qt
