#include "weft/platform/qt/wayland_export.h"

#include <cstdint>
#include <cstring>

#include <wayland-client.h>

namespace weft::platform::qt {
namespace {

// Requests and events by their opcodes, in the order the protocol gives them.
enum ExporterRequest : std::uint32_t { kDestroyExporter = 0, kExportToplevel = 1 };
enum ExportedRequest : std::uint32_t { kDestroyExported = 0 };

const wl_interface* const kExportTypes[] = {&weft_xdg_exported_interface, &wl_surface_interface};
const wl_interface* const kNoTypes[] = {nullptr};

const wl_message kExporterRequests[] = {
    {"destroy", "", nullptr},
    {"export_toplevel", "no", const_cast<const wl_interface**>(kExportTypes)},
};
const wl_message kExportedRequests[] = {{"destroy", "", nullptr}};
const wl_message kExportedEvents[] = {{"handle", "s", const_cast<const wl_interface**>(kNoTypes)}};

constexpr const char* kExporterName = "zxdg_exporter_v2";

void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
            std::uint32_t /*version*/) {
  auto** exporter = static_cast<wl_proxy**>(data);
  if (std::strcmp(interface, kExporterName) != 0 || *exporter) return;
  *exporter =
      static_cast<wl_proxy*>(wl_registry_bind(registry, name, &weft_xdg_exporter_interface, 1));
}
void global_remove(void*, wl_registry*, std::uint32_t) {}
constexpr wl_registry_listener kRegistry{global, global_remove};

struct ExportedListener {
  void (*handle)(void* data, wl_proxy* exported, const char* handle);
};
constexpr ExportedListener kExported{[](void* data, wl_proxy*, const char* handle) {
  *static_cast<std::string*>(data) = handle ? handle : "";
}};

}  // namespace

extern const wl_interface weft_xdg_exporter_interface = {kExporterName,     1, 2,
                                                         kExporterRequests, 0, nullptr};
extern const wl_interface weft_xdg_exported_interface = {"zxdg_exported_v2", 1, 1,
                                                         kExportedRequests,  1, kExportedEvents};

WaylandExport::WaylandExport(wl_display* display)
    : display_(display), queue_(wl_display_create_queue(display)) {}

WaylandExport::~WaylandExport() {
  if (exported_)
    wl_proxy_marshal_flags(exported_, kDestroyExported, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  if (exporter_)
    wl_proxy_marshal_flags(exporter_, kDestroyExporter, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
  if (registry_) wl_registry_destroy(registry_);
  wl_display_flush(display_);
  if (queue_) wl_event_queue_destroy(queue_);
}

bool WaylandExport::export_surface(wl_surface* surface) {
  if (!queue_) return false;
  auto* wrapped = static_cast<wl_display*>(wl_proxy_create_wrapper(display_));
  wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapped), queue_);
  registry_ = wl_display_get_registry(wrapped);
  wl_proxy_wrapper_destroy(wrapped);
  wl_registry_add_listener(registry_, &kRegistry, &exporter_);
  if (wl_display_roundtrip_queue(display_, queue_) < 0 || !exporter_) return false;
  exported_ = wl_proxy_marshal_flags(exporter_, kExportToplevel, &weft_xdg_exported_interface, 1, 0,
                                     nullptr, surface);
  wl_proxy_add_listener(exported_,
                        reinterpret_cast<void (**)()>(const_cast<ExportedListener*>(&kExported)),
                        &handle_);
  // The handle comes with the compositor's answer to the export.
  return wl_display_roundtrip_queue(display_, queue_) >= 0 && !handle_.empty();
}

std::unique_ptr<WaylandExport> WaylandExport::open(wl_display* display, wl_surface* surface) {
  if (!display || !surface) return nullptr;
  std::unique_ptr<WaylandExport> exported(new WaylandExport(display));
  if (!exported->export_surface(surface)) return nullptr;
  return exported;
}

}  // namespace weft::platform::qt
