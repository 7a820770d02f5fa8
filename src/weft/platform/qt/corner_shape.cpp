// Rounds a window's corners where the window system cuts windows to a shape: the X server's shape
// extension, given the rows within the corners in device pixels. A maximized or full-screen window
// gets its whole rectangle back.

#include "weft/platform/qt/corner_shape.h"

#include <QGuiApplication>
#include <QWindow>
#include <cmath>
#include <cstdint>
#include <vector>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "weft/platform/qt/rounded_rows.h"
#include "weft/platform/qt/session.h"

namespace weft::platform::qt {

CornerShape::CornerShape(const QWindow& window, std::optional<float> radius)
    : window_(window), radius_(radius) {}

void CornerShape::follow_scale() {
  if (radius_ && scale_ != window_.devicePixelRatio()) apply();
}

void CornerShape::apply() {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland() || !radius_) return;
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(window_.winId());
  scale_ = window_.devicePixelRatio();
  const Qt::WindowStates states = window_.windowStates();
  if (states & (Qt::WindowMaximized | Qt::WindowFullScreen)) {
    xcb_shape_mask(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window, 0, 0, XCB_NONE);
  } else {
    const auto pixels = [&](double points) {
      return static_cast<std::int32_t>(std::lround(points * scale_));
    };
    std::vector<xcb_rectangle_t> rectangles;
    for (const PixelRect& row : rounded_rows(
             {0, 0, pixels(window_.width()), pixels(window_.height())}, pixels(*radius_))) {
      rectangles.push_back({static_cast<std::int16_t>(row.x), static_cast<std::int16_t>(row.y),
                            static_cast<std::uint16_t>(row.width),
                            static_cast<std::uint16_t>(row.height)});
    }
    if (rectangles.empty()) return;
    xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING,
                         XCB_CLIP_ORDERING_YX_BANDED, window, 0, 0,
                         static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
  }
  xcb_flush(connection);
}

}  // namespace weft::platform::qt
