// The registry of a Wayland connection read on a queue of our own, for the parts that speak a
// protocol of the compositor beside the toolkit on its connection: the registry is asked through
// a wrapper of the display that is set to our queue, so that it, and every object made from it,
// delivers there and nowhere the toolkit dispatches.

#include "weft/platform/qt/wayland_globals.h"

#include <cstring>

#include <wayland-client.h>

namespace weft::platform::qt {
namespace {

void global_remove(void*, wl_registry*, std::uint32_t) {}

}  // namespace

std::unique_ptr<WaylandGlobals> WaylandGlobals::open(wl_display* display,
                                                     std::initializer_list<WaylandGlobal> wanted) {
  if (!display) return nullptr;
  wl_event_queue* queue = wl_display_create_queue(display);
  if (!queue) return nullptr;
  std::unique_ptr<WaylandGlobals> globals(new WaylandGlobals(display, queue, wanted));
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue);
  globals->registry_ = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  static constexpr wl_registry_listener kRegistry{global, global_remove};
  wl_registry_add_listener(globals->registry_, &kRegistry, globals.get());
  if (!globals->roundtrip()) return nullptr;
  for (const wl_proxy* bound : globals->bound_) {
    if (!bound) return nullptr;
  }
  return globals;
}

WaylandGlobals::WaylandGlobals(wl_display* display, wl_event_queue* queue,
                               std::initializer_list<WaylandGlobal> wanted)
    : display_(display), queue_(queue), wanted_(wanted), bound_(wanted.size(), nullptr) {}

WaylandGlobals::~WaylandGlobals() {
  for (std::size_t index = 0; index < bound_.size(); ++index) {
    wl_proxy* bound = bound_[index];
    if (!bound) continue;
    if (const auto destructor = wanted_[index].destructor) {
      wl_proxy_marshal_flags(bound, *destructor, nullptr, wl_proxy_get_version(bound),
                             WL_MARSHAL_FLAG_DESTROY);
    } else {
      wl_proxy_destroy(bound);
    }
  }
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  wl_event_queue_destroy(queue_);
}

bool WaylandGlobals::roundtrip() {
  return wl_display_roundtrip_queue(display_, queue_) >= 0;
}

void WaylandGlobals::global(void* data, wl_registry* registry, std::uint32_t name,
                            const char* interface, std::uint32_t /*version*/) {
  auto* self = static_cast<WaylandGlobals*>(data);
  for (std::size_t index = 0; index < self->wanted_.size(); ++index) {
    const WaylandGlobal& wanted = self->wanted_[index];
    if (self->bound_[index] || std::strcmp(interface, wanted.interface->name) != 0) continue;
    self->bound_[index] =
        static_cast<wl_proxy*>(wl_registry_bind(registry, name, wanted.interface, wanted.version));
    return;
  }
}

}  // namespace weft::platform::qt
