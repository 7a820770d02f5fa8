#include "weft/platform/qt/wayland_blur.h"

#include <QGuiApplication>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

#include "weft/platform/qt/session.h"

namespace weft::platform::qt {
namespace {

// Requests by their opcodes, in the order the protocol gives them.
enum ManagerRequest : std::uint32_t { kCreate = 0, kUnset = 1 };
enum BlurRequest : std::uint32_t { kCommit = 0, kSetRegion = 1, kRelease = 2 };

const wl_interface* const kCreateTypes[] = {&weft_kde_blur_interface, &wl_surface_interface};
const wl_interface* const kUnsetTypes[] = {&wl_surface_interface};
const wl_interface* const kRegionTypes[] = {&wl_region_interface};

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
  Blur(wl_display* display, wl_event_queue* queue) : display_(display), queue_(queue) {}
  ~Blur() override {
    forget();
    if (manager_) wl_proxy_destroy(manager_);
    if (compositor_) wl_proxy_destroy(compositor_);
    if (registry_) wl_registry_destroy(registry_);
    wl_display_flush(display_);
    wl_event_queue_destroy(queue_);
  }
  Blur(const Blur&) = delete;
  Blur& operator=(const Blur&) = delete;

  bool bind() {
    auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
    registry_ = wl_display_get_registry(wrapped);
    wl_proxy_wrapper_destroy(wrapped);
    wl_registry_add_listener(registry_, &kRegistry, this);
    if (wl_display_roundtrip_queue(display_, queue_) < 0) return false;
    return manager_ && compositor_;
  }

  void set(wl_surface* surface, std::span<const Rect> rows) override {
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
      blur_ = wl_proxy_marshal_flags(manager_, kCreate, &weft_kde_blur_interface, 1, 0, nullptr,
                                     surface_);
    }
    auto* region = reinterpret_cast<wl_region*>(wl_proxy_marshal_flags(
        compositor_, WL_COMPOSITOR_CREATE_REGION, &wl_region_interface, 1, 0, nullptr));
    for (const Rect& row : rows) {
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
    wl_proxy_marshal_flags(blur_, kRelease, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    blur_ = nullptr;
  }

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t /*version*/) {
    auto* self = static_cast<Blur*>(data);
    if (std::strcmp(interface, kManagerName) == 0 && !self->manager_) {
      self->manager_ = static_cast<wl_proxy*>(
          wl_registry_bind(registry, name, &weft_kde_blur_manager_interface, 1));
    } else if (std::strcmp(interface, wl_compositor_interface.name) == 0 && !self->compositor_) {
      self->compositor_ =
          static_cast<wl_proxy*>(wl_registry_bind(registry, name, &wl_compositor_interface, 1));
    }
  }
  static void global_remove(void*, wl_registry*, std::uint32_t) {}

  static constexpr wl_registry_listener kRegistry{global, global_remove};

  wl_display* display_;
  wl_event_queue* queue_;
  wl_registry* registry_ = nullptr;
  wl_proxy* manager_ = nullptr;
  wl_proxy* compositor_ = nullptr;
  wl_surface* surface_ = nullptr;
  wl_proxy* blur_ = nullptr;
};

}  // namespace

extern const wl_interface weft_kde_blur_manager_interface = {kManagerName,     1, 2,
                                                             kManagerRequests, 0, nullptr};
extern const wl_interface weft_kde_blur_interface = {"org_kde_kwin_blur", 1, 3,
                                                     kBlurRequests,       0, nullptr};

std::unique_ptr<WaylandBlur> WaylandBlur::open(wl_display* display) {
  if (!display) return nullptr;
  wl_event_queue* queue = wl_display_create_queue(display);
  if (!queue) return nullptr;
  auto blur = std::make_unique<Blur>(display, queue);
  if (!blur->bind()) return nullptr;
  return blur;
}

bool WaylandBlur::offered() {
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
