// Lets the pointer through a window manager's frame as well as through the window it holds, on
// X11. The frame is found by walking up from the window to the root's child, and found again each
// time the window is reparented; the window manager may shape the frame again whenever it likes,
// so its input shape is watched and emptied again each time. Wayland has no frames of this kind,
// and this does nothing there.

#include "weft/platform/qt/frame_input.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>
#include <cstdlib>

#include <xcb/shape.h>

#include "weft/platform/qt/session.h"

namespace weft::platform::qt {
namespace {

/// The window that holds `window` among the root's children: the window manager's frame around
/// it, or the window itself where it has none.
xcb_window_t outermost(xcb_connection_t* connection, xcb_window_t window) {
  for (;;) {
    auto* tree = xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!tree) return window;
    const xcb_window_t parent = tree->parent;
    const bool top = parent == tree->root || parent == XCB_NONE;
    std::free(tree);
    if (top) return window;
    window = parent;
  }
}

}  // namespace

FrameInput::FrameInput(const QWindow& window) : window_(window) {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return;
  connection_ = x11->connection();
  const xcb_query_extension_reply_t* shape = xcb_get_extension_data(connection_, &xcb_shape_id);
  if (shape && shape->present) shape_notify_ = shape->first_event + XCB_SHAPE_NOTIFY;
  QCoreApplication::instance()->installNativeEventFilter(this);
}

FrameInput::~FrameInput() {
  if (connection_) QCoreApplication::instance()->removeNativeEventFilter(this);
}

void FrameInput::set_through(bool through) {
  through_ = through;
  apply();
}

bool FrameInput::nativeEventFilter(const QByteArray& type, void* message, qintptr* /*result*/) {
  if (type != "xcb_generic_event_t") return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  const std::uint8_t kind = event->response_type & 0x7f;
  if (shape_notify_ && kind == shape_notify_) {
    const auto* shaped = static_cast<const xcb_shape_notify_event_t*>(message);
    // Ours is empty; any other input shape is the window manager's own, given since.
    const bool ours = shaped->shaped && shaped->extents_width == 0 && shaped->extents_height == 0;
    if (through_ && shaped->affected_window == frame_ && shaped->shape_kind == XCB_SHAPE_SK_INPUT &&
        !ours) {
      apply();
    }
    return false;
  }
  if (kind != XCB_REPARENT_NOTIFY) return false;
  const auto* reparented = static_cast<const xcb_reparent_notify_event_t*>(message);
  if (window_.handle() && reparented->window == static_cast<xcb_window_t>(window_.winId())) {
    // The frame it left keeps the shape we gave it, and may be used again.
    frame_ = XCB_NONE;
    apply();
  }
  return false;
}

void FrameInput::apply() {
  // Until it has a native window, nothing frames it.
  if (!connection_ || !window_.handle()) return;
  const auto window = static_cast<xcb_window_t>(window_.winId());
  const xcb_window_t frame = outermost(connection_, window);
  if (frame == window) return;
  if (through_) {
    if (frame_ != frame) xcb_shape_select_input(connection_, frame, 1);
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT,
                         XCB_CLIP_ORDERING_UNSORTED, frame, 0, 0, 0, nullptr);
    frame_ = frame;
  } else if (frame_ == frame) {
    // The frame's own input shape again, which was none before ours.
    xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, frame, 0, 0, XCB_NONE);
    frame_ = XCB_NONE;
  }
  xcb_flush(connection_);
}

}  // namespace weft::platform::qt
