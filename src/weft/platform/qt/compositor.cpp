// Whether the X server has a compositing manager, as its selection for the screen says. Asked
// afresh each time, since a manager may start or stop while the application runs; Wayland always
// composites but offers none of what this answers for, so there it says no.

#include "weft/platform/qt/compositor.h"

#include <QGuiApplication>
#include <QScreen>
#include <algorithm>
#include <cstdlib>
#include <string>

#include <xcb/xcb.h>

#include "weft/platform/qt/session.h"
#include "weft/platform/qt/x11_atoms.h"

namespace weft::platform::qt {

bool composited(const QScreen* screen) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return false;
  xcb_connection_t* connection = x11->connection();
  const auto index = screen ? QGuiApplication::screens().indexOf(screen) : 0;
  const std::string name = "_NET_WM_CM_S" + std::to_string(std::max<qsizetype>(index, 0));
  const xcb_atom_t atom = x11_atom(connection, name);
  if (atom == XCB_ATOM_NONE) return false;
  auto* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom), nullptr);
  const bool owned = owner && owner->owner != XCB_NONE;
  std::free(owner);
  return owned;
}

}  // namespace weft::platform::qt
