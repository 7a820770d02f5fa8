#pragma once

#include <QAbstractNativeEventFilter>
#include <QElapsedTimer>
#include <QTimer>

#include <xcb/xcb.h>

namespace weft::platform::qt {

class EventWindow;

/// Tells a window when the user resizes it by its frame on X11. A window manager that keeps to
/// the desktop's conventions sends `_NET_WM_SYNC_REQUEST` before each size of an interactive
/// resize, and of nothing else, so the first one starts it; it ends once no button is held and
/// none has come for a moment, as the window manager never says. Main thread only.
class X11LiveResize final : public QAbstractNativeEventFilter {
 public:
  explicit X11LiveResize(EventWindow& window);
  ~X11LiveResize() override;
  X11LiveResize(const X11LiveResize&) = delete;
  X11LiveResize& operator=(const X11LiveResize&) = delete;

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr* result) override;
  bool live() const { return live_; }

 private:
  void check_end();
  bool buttons_held() const;

  EventWindow& window_;
  xcb_connection_t* connection_ = nullptr;
  xcb_atom_t protocols_ = XCB_ATOM_NONE;
  xcb_atom_t sync_request_ = XCB_ATOM_NONE;
  QTimer check_;
  /// Since the last request.
  QElapsedTimer quiet_;
  bool live_ = false;
};

}  // namespace weft::platform::qt
