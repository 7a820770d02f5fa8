#pragma once

#include <memory>
#include <string>

struct wl_display;
struct wl_interface;
struct wl_proxy;
struct wl_surface;

namespace weft::platform::qt {

class WaylandGlobals;

/// The interfaces of the compositor's exporter of surfaces (xdg-foreign, second version), written
/// out by hand: an exporter that exports a window's surface, and the export, which tells its
/// handle.
extern const ::wl_interface weft_xdg_exporter_interface;
extern const ::wl_interface weft_xdg_exported_interface;

/// A window's surface exported by the Wayland compositor, so that another program can put a
/// window of its own over it by the handle, for as long as the export lives. On a queue of our
/// own. Main thread only.
class WaylandExport {
 public:
  /// Waits for the compositor's handle; none where it exports no surfaces or gives none.
  static std::unique_ptr<WaylandExport> open(wl_display* display, wl_surface* surface);
  ~WaylandExport();
  WaylandExport(const WaylandExport&) = delete;
  WaylandExport& operator=(const WaylandExport&) = delete;

  const std::string& handle() const { return handle_; }

 private:
  explicit WaylandExport(std::unique_ptr<WaylandGlobals> globals);
  bool export_surface(wl_surface* surface);

  /// The exporter; goes last, after the export.
  std::unique_ptr<WaylandGlobals> globals_;
  wl_proxy* exported_ = nullptr;
  std::string handle_;
};

}  // namespace weft::platform::qt
