/*
 * Drives KDE's blur protocol with raw proxy calls over interface tables written here. `open` binds
 * the blur manager and the compositor through `WaylandGlobals`, and the resulting object keeps at
 * most one blur, for the surface last given to `set`. That blur is made when rows first arrive,
 * gets a fresh region with each later non-empty set, and is unset and released when the rows are
 * empty.
 */
#include "weft/platform/qt/wayland_blur.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdint>
#include <utility>

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include "weft/platform/qt/session.h"
#include "weft/platform/qt/wayland_globals.h"

namespace weft::platform::qt {
namespace {

// Requests by their opcodes, in the order the protocol gives them.
enum ManagerRequest : std::uint32_t { kCreate = 0, kUnset = 1 };
enum BlurRequest : std::uint32_t { kCommit = 0, kSetRegion = 1, kRelease = 2 };

const wl_interface* const kCreateTypes[] = {&weft_kde_blur_interface, &wl_surface_interface};
const wl_interface* const kUnsetTypes[] = {&wl_surface_interface};
const wl_interface* const kRegionTypes[] = {&wl_region_interface};

// libwayland finds a message by its opcode, so the order here must match the enum. In the
// signatures, n is a new object, o an existing one and ? lets the next argument be null; the types
// array has one entry per argument.
const wl_message kManagerRequests[] = {
    {"create", "no", const_cast<const wl_interface**>(kCreateTypes)},
    {"unset", "o", const_cast<const wl_interface**>(kUnsetTypes)},
};
const wl_message kBlurRequests[] = {
    {"commit", "", nullptr},
    {"set_region", "?o", const_cast<const wl_interface**>(kRegionTypes)},
    {"release", "", nullptr},
};

constexpr const char* kManagerName = "org_kde_kwin_blur_manager";

class Blur final : public WaylandBlur {
 public:
  /// `globals` holds the manager, then the compositor.
  explicit Blur(std::unique_ptr<WaylandGlobals> globals)
      : globals_(std::move(globals)),
        display_(globals_->display()),
        manager_(globals_->get(0)),
        compositor_(globals_->get(1)) {}
  ~Blur() override { forget(); }
  Blur(const Blur&) = delete;
  Blur& operator=(const Blur&) = delete;

  void set(wl_surface* surface, std::span<const Rect> rows) override {
    // Another surface can't reuse the blur, which was created for the old one.
    if (surface != surface_) forget();
    surface_ = surface;
    if (rows.empty()) {
      if (blur_) {
        wl_proxy_marshal_flags(manager_, kUnset, nullptr, 1, 0, surface_);
        release();
      }
      wl_display_flush(display_);
      return;
    }
    if (!blur_) {
      // The null before the surface holds the place of the new object's id, which libwayland fills
      // in.
      blur_ = wl_proxy_marshal_flags(manager_, kCreate, &weft_kde_blur_interface, 1, 0, nullptr,
                                     surface_);
    }
    auto* region = reinterpret_cast<wl_region*>(wl_proxy_marshal_flags(
        compositor_, WL_COMPOSITOR_CREATE_REGION, &wl_region_interface, 1, 0, nullptr));
    for (const Rect& row : rows) {
      // Edges are rounded rather than sizes, so rows that touch still touch. A row at y 0.4 of
      // height 10.3 covers 0 to 11, and the next, at 10.7, starts at 11; rounding the height alone
      // would give 10 and leave a gap.
      const auto at = [](float points) { return static_cast<std::int32_t>(std::lround(points)); };
      const std::int32_t left = at(row.x), top = at(row.y);
      wl_region_add(region, left, top, at(row.x + row.width) - left, at(row.y + row.height) - top);
    }
    wl_proxy_marshal_flags(blur_, kSetRegion, nullptr, 1, 0, region);
    wl_proxy_marshal_flags(blur_, kCommit, nullptr, 1, 0);
    wl_region_destroy(region);
    wl_display_flush(display_);
  }

  void forget() override {
    release();
    surface_ = nullptr;
  }

 private:
  void release() {
    if (!blur_) return;
    // The flag destroys the proxy along with sending the request, so the pointer must be cleared
    // after it.
    wl_proxy_marshal_flags(blur_, kRelease, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    blur_ = nullptr;
  }

  /// Goes last, after the blur.
  std::unique_ptr<WaylandGlobals> globals_;
  // This and the two proxies below are borrowed from `globals_` and last only as long as it does.
  wl_display* display_;
  wl_proxy* manager_;
  wl_proxy* compositor_;
  wl_surface* surface_ = nullptr;
  wl_proxy* blur_ = nullptr;
};

}  // namespace

// After the name come the version, the number of requests and their table, then the same for
// events. The count must follow the table's length.
extern const wl_interface weft_kde_blur_manager_interface = {kManagerName,     1, 2,
                                                             kManagerRequests, 0, nullptr};
extern const wl_interface weft_kde_blur_interface = {"org_kde_kwin_blur", 1, 3,
                                                     kBlurRequests,       0, nullptr};

std::unique_ptr<WaylandBlur> WaylandBlur::open(wl_display* display) {
  // The order fixes the indexes that the constructor of `Blur` reads: manager 0, compositor 1.
  auto globals = WaylandGlobals::open(display, {{.interface = &weft_kde_blur_manager_interface},
                                                {.interface = &wl_compositor_interface}});
  if (!globals) return nullptr;
  return std::make_unique<Blur>(std::move(globals));
}

bool WaylandBlur::offered() {
  // The first answer holds for the whole process, so the first call must come once Qt's
  // application is up. The blur opened to find out is dropped at once.
  static const bool offered = [] {
    if (!on_wayland()) return false;
    auto* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
               : nullptr;
    return open(display) != nullptr;
  }();
  return offered;
}

}  // namespace weft::platform::qt
