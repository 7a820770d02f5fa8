// Materials as the desktop's compositor shows them: the shown materials' rounded regions handed to
// a compositor that blurs behind windows. X11 takes them as a property in device pixels, which a
// change of scale makes stale; Wayland takes them in points with the surface's next commit, the
// frame that shows the materials so.

#include "weft/platform/qt/materials.h"

#include <QGuiApplication>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>
#include <vector>

#include <qpa/qplatformnativeinterface.h>
#include <xcb/xcb.h>

#include "weft/platform/qt/rounded_rows.h"
#include "weft/platform/qt/session.h"
#include "weft/platform/qt/wayland_blur.h"
#include "weft/platform/qt/x11_atoms.h"

namespace weft::platform::qt {
namespace {

constexpr std::string_view kBlurRegion = "_KDE_NET_WM_BLUR_BEHIND_REGION";

}  // namespace

bool blurs_behind() {
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || on_wayland()) return false;
  xcb_connection_t* connection = x11->connection();
  const xcb_atom_t wanted = x11_atom(connection, kBlurRegion);
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
  auto* reply =
      xcb_list_properties_reply(connection, xcb_list_properties(connection, root), nullptr);
  if (!reply) return false;
  const std::span atoms(xcb_list_properties_atoms(reply),
                        static_cast<std::size_t>(xcb_list_properties_atoms_length(reply)));
  const bool announced = wanted != XCB_ATOM_NONE && std::ranges::find(atoms, wanted) != atoms.end();
  std::free(reply);
  return announced;
}

Materials::Materials(QWindow& window) : window_(window) {}

Materials::~Materials() = default;

std::optional<MaterialView> Materials::add() {
  if (!blurs_behind() && !WaylandBlur::offered()) return std::nullopt;
  const MaterialView view = ++last_material_;
  materials_[view] = {};
  return view;
}

void Materials::set_alpha(MaterialView view, float alpha) {
  const auto found = materials_.find(view);
  if (found == materials_.end()) return;
  found->second.shown = alpha > 0;
  update_blur();
}

void Materials::set_shape(MaterialView view, Rect frame, float radius) {
  const auto found = materials_.find(view);
  if (found == materials_.end()) return;
  found->second.frame = frame;
  found->second.radius = radius;
  update_blur();
}

void Materials::remove(MaterialView view) {
  if (materials_.erase(view) > 0) update_blur();
}

void Materials::follow_scale() {
  if (blur_scale_ && *blur_scale_ != window_.devicePixelRatio()) update_blur();
}

void Materials::forget_surface() {
  if (wayland_blur_) wayland_blur_->forget();
}

/// The shown materials' regions as `_KDE_NET_WM_BLUR_BEHIND_REGION`, or none at all when no
/// material shows, since an empty list would blur behind the whole window.
void Materials::update_blur() {
  if (on_wayland()) return update_wayland_blur();
  const auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  const double scale = window_.devicePixelRatio();
  std::vector<std::uint32_t> values;
  for (const auto& [view, material] : materials_) {
    if (!material.shown) continue;
    const auto at = [&](float points) {
      return static_cast<std::int32_t>(std::lround(points * scale));
    };
    const std::int32_t left = at(material.frame.x);
    const std::int32_t top = at(material.frame.y);
    const PixelRect box{left, top, at(material.frame.x + material.frame.width) - left,
                        at(material.frame.y + material.frame.height) - top};
    for (const PixelRect& row : rounded_rows(box, at(material.radius))) {
      for (const std::int32_t value : {row.x, row.y, row.width, row.height}) {
        values.push_back(static_cast<std::uint32_t>(value));
      }
    }
  }
  xcb_connection_t* connection = x11->connection();
  const auto window = static_cast<xcb_window_t>(window_.winId());
  const xcb_atom_t atom = x11_atom(connection, kBlurRegion);
  if (values.empty()) {
    blur_scale_.reset();
    xcb_delete_property(connection, window, atom);
  } else {
    blur_scale_ = scale;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom, XCB_ATOM_CARDINAL, 32,
                        static_cast<std::uint32_t>(values.size()), values.data());
  }
  xcb_flush(connection);
}

/// The shown materials' rows, in points, as the surface's blurred region; a Wayland surface
/// takes it with its next commit, the frame that shows the materials so.
void Materials::update_wayland_blur() {
  auto* native = QGuiApplication::platformNativeInterface();
  auto* display = native
                      ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                      : nullptr;
  auto* surface =
      native ? static_cast<wl_surface*>(native->nativeResourceForWindow("surface", &window_))
             : nullptr;
  if (!surface) return;
  if (!wayland_blur_) wayland_blur_ = WaylandBlur::open(display);
  if (!wayland_blur_) return;
  std::vector<Rect> rows;
  for (const auto& [view, material] : materials_) {
    if (!material.shown) continue;
    const auto at = [](float points) { return static_cast<std::int32_t>(std::lround(points)); };
    const PixelRect box{at(material.frame.x), at(material.frame.y), at(material.frame.width),
                        at(material.frame.height)};
    for (const PixelRect& row : rounded_rows(box, at(material.radius))) {
      rows.push_back({static_cast<float>(row.x), static_cast<float>(row.y),
                      static_cast<float>(row.width), static_cast<float>(row.height)});
    }
  }
  wayland_blur_->set(surface, rows);
}

}  // namespace weft::platform::qt
