/*
 * Watches the X events that reach Qt for sync requests to one window and turns them into pairs of
 * `LiveResize` events, true at the first request and false once they have stopped. The filter
 * restarts `quiet_` at each request and, when no resize is live, starts `check_`, whose ticks run
 * `check_end`. `live_` keeps the pairs whole: no second start goes out before an end.
 */
#include "weft/platform/qt/x11_live_resize.h"

#include <QGuiApplication>
#include <cstdlib>

#include "weft/platform/qt/event_window.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/x11_atoms.h"

namespace weft::platform::qt {
namespace {

/// Requests come at the pace of the pointer's moves; a pause this long with no button held is
/// the resize's end.
constexpr int kQuietMilliseconds = 150;

}  // namespace

X11LiveResize::X11LiveResize(EventWindow& window) : window_(window) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return;
  connection_ = x11->connection();
  protocols_ = x11_atom(connection_, "WM_PROTOCOLS", Intern::only_if_exists);
  sync_request_ = x11_atom(connection_, "_NET_WM_SYNC_REQUEST", Intern::only_if_exists);
  // Every 50 ms, so the end is noticed soon after the 150 ms have passed.
  check_.setInterval(kQuietMilliseconds / 3);
  QObject::connect(&check_, &QTimer::timeout, &window_, [this] { check_end(); });
  QCoreApplication::instance()->installNativeEventFilter(this);
}

X11LiveResize::~X11LiveResize() {
  if (connection_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool X11LiveResize::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
  if (type != "xcb_generic_event_t" || sync_request_ == XCB_ATOM_NONE) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  // The top bit only marks an event that a client sent, as a window manager's messages are, so it
  // is masked off.
  if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
  const auto* client = static_cast<const xcb_client_message_event_t*>(message);
  if (client->type != protocols_ || client->format != 32 ||
      client->data.data32[0] != sync_request_ || !window_.handle() ||
      client->window != static_cast<xcb_window_t>(window_.winId())) {
    return false;
  }
  // Qt answers the request itself once the new size is drawn.
  quiet_.start();
  if (!live_) {
    live_ = true;
    window_.push(event::LiveResize{true});
    check_.start();
  }
  // Never swallows the request, since Qt must still see it to answer.
  return false;
}

bool X11LiveResize::buttons_held() const {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  auto* reply = xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root), nullptr);
  constexpr std::uint16_t kButtons = XCB_BUTTON_MASK_1 | XCB_BUTTON_MASK_2 | XCB_BUTTON_MASK_3;
  // A failed query gives a null reply and counts as no button held, so that the resize can still
  // end.
  const bool held = reply && (reply->mask & kButtons) != 0;
  std::free(reply);
  return held;
}

void X11LiveResize::check_end() {
  // The buttons are asked for last, as that waits on the X server: nothing is asked while requests
  // keep coming.
  if (!live_ || quiet_.elapsed() < kQuietMilliseconds || buttons_held()) return;
  live_ = false;
  check_.stop();
  window_.push(event::LiveResize{false});
}

}  // namespace weft::platform::qt
