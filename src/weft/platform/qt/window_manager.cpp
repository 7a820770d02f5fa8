// The client messages by which a window asks an X11 window manager for its states (above the
// others, kept from the task bar, on every desktop, back from iconified), as the desktop's
// conventions spell them. The
// window must be mapped for a manager to take them; without an X server each is dropped.

#include "weft/platform/qt/window_manager.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#include "weft/platform/qt/compositor.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/x11_atoms.h"

namespace weft::platform::qt {
namespace {

constexpr std::uint32_t kFromApplication = 1;

}  // namespace

WindowManager::WindowManager(const QWindow& window) : window_(window) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 && !on_wayland()) connection_ = x11->connection();
}

WindowManager::~WindowManager() {
  if (connection_) xcb_flush(connection_);
}

void WindowManager::set_states(bool on, const char* first, const char* second) {
  ask("_NET_WM_STATE", {on ? 1u : 0u, x11_atom(connection_, first),
                        second ? x11_atom(connection_, second) : 0, kFromApplication});
}

void WindowManager::on_every_desktop() {
  ask("_NET_WM_DESKTOP", {0xffffffff, kFromApplication, 0, 0});
}

void WindowManager::restore() {
  set_states(false, "_NET_WM_STATE_HIDDEN");
}

bool WindowManager::iconic() const {
  constexpr std::uint32_t kIconicState = 3;
  if (!connection_) return false;
  const xcb_atom_t state = x11_atom(connection_, "WM_STATE");
  auto* reply = xcb_get_property_reply(
      connection_,
      xcb_get_property(connection_, 0, static_cast<xcb_window_t>(window_.winId()), state, state, 0,
                       1),
      nullptr);
  const bool iconic =
      reply && xcb_get_property_value_length(reply) == 4 &&
      *static_cast<const std::uint32_t*>(xcb_get_property_value(reply)) == kIconicState;
  std::free(reply);
  return iconic;
}

bool WindowManager::composited() const {
  return qt::composited(window_.screen());
}

void WindowManager::ask(const char* type, std::array<std::uint32_t, 4> data) const {
  if (!connection_) return;
  xcb_client_message_event_t message{};
  message.response_type = XCB_CLIENT_MESSAGE;
  message.format = 32;
  message.window = static_cast<xcb_window_t>(window_.winId());
  message.type = x11_atom(connection_, type);
  std::ranges::copy(data, message.data.data32);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  xcb_send_event(connection_, 0, root,
                 XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                 reinterpret_cast<const char*>(&message));
}

}  // namespace weft::platform::qt
