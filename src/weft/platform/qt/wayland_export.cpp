/*
 * Has the compositor export a window's surface and keeps the handle it answers with. `open` binds
 * the exporter, sends the export request and blocks for a roundtrip, during which the listener
 * writes the handle into the object. An export without a handle is dropped again, so a caller gets
 * either a usable handle or null.
 */
#include "weft/platform/qt/wayland_export.h"

#include <cstdint>
#include <utility>

#include <wayland-client.h>

#include "weft/platform/qt/wayland_globals.h"

namespace weft::platform::qt {
namespace {

// Requests and events by their opcodes, in the order the protocol gives them.
enum ExporterRequest : std::uint32_t { kDestroyExporter = 0, kExportToplevel = 1 };
enum ExportedRequest : std::uint32_t { kDestroyExported = 0 };

const wl_interface* const kExportTypes[] = {&weft_xdg_exported_interface, &wl_surface_interface};
// A string argument has no interface, but still needs its slot in the types array.
const wl_interface* const kNoTypes[] = {nullptr};

const wl_message kExporterRequests[] = {
    {"destroy", "", nullptr},
    {"export_toplevel", "no", const_cast<const wl_interface**>(kExportTypes)},
};
const wl_message kExportedRequests[] = {{"destroy", "", nullptr}};
const wl_message kExportedEvents[] = {{"handle", "s", const_cast<const wl_interface**>(kNoTypes)}};

constexpr const char* kExporterName = "zxdg_exporter_v2";

// libwayland reads a listener as an array of function pointers indexed by event opcode, so members
// must follow the order of `kExportedEvents`.
struct ExportedListener {
  void (*handle)(void* data, wl_proxy* exported, const char* handle);
};
// The string is copied because it belongs to the event and goes after the callback.
constexpr ExportedListener kExported{[](void* data, wl_proxy*, const char* handle) {
  *static_cast<std::string*>(data) = handle ? handle : "";
}};

}  // namespace

extern const wl_interface weft_xdg_exporter_interface = {kExporterName,     1, 2,
                                                         kExporterRequests, 0, nullptr};
extern const wl_interface weft_xdg_exported_interface = {"zxdg_exported_v2", 1, 1,
                                                         kExportedRequests,  1, kExportedEvents};

WaylandExport::WaylandExport(std::unique_ptr<WaylandGlobals> globals)
    : globals_(std::move(globals)) {}

// The body runs before the members go, so the export is destroyed while its queue exists; the
// destructor of `globals_` then flushes the request.
WaylandExport::~WaylandExport() {
  if (exported_)
    wl_proxy_marshal_flags(exported_, kDestroyExported, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
}

bool WaylandExport::export_surface(wl_surface* surface) {
  // The new object inherits the exporter's queue, which is the one the roundtrip dispatches.
  exported_ = wl_proxy_marshal_flags(globals_->get(0), kExportToplevel,
                                     &weft_xdg_exported_interface, 1, 0, nullptr, surface);
  // Must precede the roundtrip, or the handle event would find no listener. It keeps the address
  // of `handle_`, so this object must stay in place.
  wl_proxy_add_listener(exported_,
                        reinterpret_cast<void (**)()>(const_cast<ExportedListener*>(&kExported)),
                        &handle_);
  // The handle comes with the compositor's answer to the export.
  return globals_->roundtrip() && !handle_.empty();
}

std::unique_ptr<WaylandExport> WaylandExport::open(wl_display* display, wl_surface* surface) {
  if (!display || !surface) return nullptr;
  auto globals = WaylandGlobals::open(
      display, {{.interface = &weft_xdg_exporter_interface, .destructor = kDestroyExporter}});
  if (!globals) return nullptr;
  std::unique_ptr<WaylandExport> exported(new WaylandExport(std::move(globals)));
  if (!exported->export_surface(surface)) return nullptr;
  return exported;
}

}  // namespace weft::platform::qt
