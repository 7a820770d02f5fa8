// The screen's own colormap for the toolkit's X11 windows, given to each as the toolkit makes it,
// before it is mapped.

#include "weft/platform/qt/screen_colormap.h"

#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>
#include <cstdlib>

#include <xcb/xcb.h>

#include "weft/platform/qt/session.h"

namespace weft::platform::qt {
namespace {

void use_screen_colormap(xcb_connection_t* connection, xcb_window_t window) {
  auto* attributes = xcb_get_window_attributes_reply(
      connection, xcb_get_window_attributes(connection, window), nullptr);
  if (!attributes) return;
  // A window of another visual, such as one with an alpha channel, can't take the screen's.
  for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection)); screens.rem;
       xcb_screen_next(&screens)) {
    const xcb_screen_t& screen = *screens.data;
    if (screen.root_visual != attributes->visual || attributes->colormap == screen.default_colormap)
      continue;
    xcb_change_window_attributes(connection, window, XCB_CW_COLORMAP, &screen.default_colormap);
    break;
  }
  std::free(attributes);
}

}  // namespace

ScreenColormap::ScreenColormap() {
  if (!on_wayland() && qApp->nativeInterface<QNativeInterface::QX11Application>()) {
    qApp->installEventFilter(this);
  }
}

bool ScreenColormap::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::PlatformSurface || !watched->isWindowType()) return false;
  if (static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() !=
      QPlatformSurfaceEvent::SurfaceCreated) {
    return false;
  }
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11) use_screen_colormap(x11->connection(), static_cast<QWindow*>(watched)->winId());
  return false;
}

}  // namespace weft::platform::qt
