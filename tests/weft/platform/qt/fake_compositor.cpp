/*
 * Runs a small Wayland server whose request handlers write lines to a log that the test compares.
 * The constructor offers the globals, joins one client by a socket pair and only then starts the
 * thread that runs the display. Binding a global hands its resource the shared state, and the
 * objects made from that resource pass it on, so their handlers reach the same log. Handlers run
 * on the server's thread while the test takes the log from its own, so a mutex guards the log.
 */
#include "weft/platform/qt/fake_compositor.h"

#include <cstdint>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>
#include <wayland-server.h>

#include "weft/platform/qt/wayland_blur.h"
#include "weft/platform/qt/wayland_export.h"

namespace test {

struct FakeCompositor::State {
  wl_display* display = wl_display_create();
  int client_fd = -1;
  std::mutex mutex;
  std::vector<std::string> log;
  // Touched only by the exporter's handler on the server's thread, so it needs no lock.
  int exports = 0;
  std::thread thread;

  void note(std::string line) {
    const std::lock_guard lock(mutex);
    log.push_back(std::move(line));
  }
};

namespace {

using State = FakeCompositor::State;

// Holds for every resource here but a region, whose user data is a `Region` and must not be read
// through this.
State& state_of(wl_resource* resource) {
  return *static_cast<State*>(wl_resource_get_user_data(resource));
}

// Destroying the resource also runs the destructor it was given, if any, which is how a region
// frees its rows.
void destroy(wl_client*, wl_resource* resource) {
  wl_resource_destroy(resource);
}

/// What a region was made of, kept with it.
struct Region {
  State* state;
  // One "x,y WxH" entry for each rectangle added, in the order of the requests.
  std::vector<std::string> rows;
};

void region_add(wl_client*, wl_resource* resource, std::int32_t x, std::int32_t y,
                std::int32_t width, std::int32_t height) {
  static_cast<Region*>(wl_resource_get_user_data(resource))
      ->rows.push_back(fmt::format("{},{} {}x{}", x, y, width, height));
}
// Takes nothing away, so the rows list additions only.
void region_subtract(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                     std::int32_t) {}
const struct wl_region_interface kRegion = {destroy, region_add, region_subtract};

// The library calls a handler by its place in the table, so requests that the tests don't look at
// still need a function, if an empty one.
void surface_attach(wl_client*, wl_resource*, wl_resource*, std::int32_t, std::int32_t) {}
void surface_damage(wl_client*, wl_resource*, std::int32_t, std::int32_t, std::int32_t,
                    std::int32_t) {}
void surface_frame(wl_client*, wl_resource*, std::uint32_t) {}
void surface_region(wl_client*, wl_resource*, wl_resource*) {}
void surface_commit(wl_client*, wl_resource* resource) {
  state_of(resource).note("surface commit");
}
void surface_number(wl_client*, wl_resource*, std::int32_t) {}
void surface_offset(wl_client*, wl_resource*, std::int32_t, std::int32_t) {}
// The order is that of the protocol's requests. Functions with fitting arguments stand in more
// than one place: `surface_region` takes the opaque and the input region, `surface_number` the
// buffer's transform and scale, and `surface_damage` both kinds of damage.
const struct wl_surface_interface kSurface = {
    destroy,        surface_attach, surface_damage, surface_frame,  surface_region, surface_region,
    surface_commit, surface_number, surface_number, surface_damage, surface_offset};

void create_surface(wl_client* client, wl_resource* resource, std::uint32_t id) {
  wl_resource* surface =
      wl_resource_create(client, &wl_surface_interface, wl_resource_get_version(resource), id);
  wl_resource_set_implementation(surface, &kSurface, &state_of(resource), nullptr);
}
// The resource owns the `Region`; the destructor given here deletes it, whether the client
// destroys the region or goes away with it.
void create_region(wl_client* client, wl_resource* resource, std::uint32_t id) {
  wl_resource* region = wl_resource_create(client, &wl_region_interface, 1, id);
  wl_resource_set_implementation(
      region, &kRegion, new Region{&state_of(resource), {}},
      [](wl_resource* gone) { delete static_cast<Region*>(wl_resource_get_user_data(gone)); });
}
const struct wl_compositor_interface kCompositor = {create_surface, create_region};

// KDE's blur: the manager's requests, then the blur's, in the protocol's order.
struct BlurManagerRequests {
  // After the client and the resource come the request's own arguments: a new object as its id, an
  // existing one as its resource. The members' order decides which request each gets.
  void (*create)(wl_client*, wl_resource*, std::uint32_t, wl_resource*);
  void (*unset)(wl_client*, wl_resource*, wl_resource*);
};
struct BlurRequests {
  void (*commit)(wl_client*, wl_resource*);
  void (*set_region)(wl_client*, wl_resource*, wl_resource*);
  void (*release)(wl_client*, wl_resource*);
};

const BlurRequests kBlur = {
    [](wl_client*, wl_resource* resource) { state_of(resource).note("blur commit"); },
    [](wl_client*, wl_resource* resource, wl_resource* region) {
      std::string rows;
      // The region may be null, which leaves "blur region " with nothing after the space. Rows 0,0
      // 10x10 and 0,10 20x5 give "blur region 0,0 10x10 0,10 20x5".
      if (region) {
        for (const std::string& row : static_cast<Region*>(wl_resource_get_user_data(region))->rows)
          rows += (rows.empty() ? "" : " ") + row;
      }
      state_of(resource).note("blur region " + rows);
    },
    [](wl_client*, wl_resource* resource) {
      // Noted first, since the state is reached through the resource that the next line destroys.
      state_of(resource).note("blur release");
      wl_resource_destroy(resource);
    },
};
const BlurManagerRequests kBlurManager = {
    [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource*) {
      // The surface is not noted, so the log tells that a blur was made but not for which surface.
      state_of(resource).note("blur create");
      wl_resource* blur =
          wl_resource_create(client, &weft::platform::qt::weft_kde_blur_interface, 1, id);
      wl_resource_set_implementation(blur, &kBlur, &state_of(resource), nullptr);
    },
    [](wl_client*, wl_resource* resource, wl_resource*) { state_of(resource).note("blur unset"); },
};

// The exporter of surfaces: its requests, then the export's.
struct ExporterRequests {
  void (*destroy)(wl_client*, wl_resource*);
  void (*export_toplevel)(wl_client*, wl_resource*, std::uint32_t, wl_resource*);
};
struct ExportedRequests {
  void (*destroy)(wl_client*, wl_resource*);
};

const ExportedRequests kExported = {[](wl_client*, wl_resource* resource) {
  state_of(resource).note("export destroy");
  wl_resource_destroy(resource);
}};
const ExporterRequests kExporter = {
    destroy,
    [](wl_client* client, wl_resource* resource, std::uint32_t id, wl_resource*) {
      State& state = state_of(resource);
      // Counted up before use, so the handles are "handle-1", "handle-2" and so on for one
      // compositor.
      const std::string handle = fmt::format("handle-{}", ++state.exports);
      state.note("export " + handle);
      wl_resource* exported =
          wl_resource_create(client, &weft::platform::qt::weft_xdg_exported_interface, 1, id);
      wl_resource_set_implementation(exported, &kExported, &state, nullptr);
      // Event 0 is the export's only answer, the handle. It is sent without the client asking
      // further, so the client hears it when it next reads its events.
      wl_resource_post_event(exported, 0, handle.c_str());
    },
};

// `data` is the state given to `wl_global_create`, and `version` the one the client chose, up to
// the one offered.
void bind_compositor(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource = wl_resource_create(client, &wl_compositor_interface, version, id);
  wl_resource_set_implementation(resource, &kCompositor, data, nullptr);
}
void bind_exporter(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &weft::platform::qt::weft_xdg_exporter_interface, version, id);
  wl_resource_set_implementation(resource, &kExporter, data, nullptr);
}
void bind_blur(wl_client* client, void* data, std::uint32_t version, std::uint32_t id) {
  wl_resource* resource =
      wl_resource_create(client, &weft::platform::qt::weft_kde_blur_manager_interface, version, id);
  wl_resource_set_implementation(resource, &kBlurManager, data, nullptr);
}

}  // namespace

// The globals and the client are set up before the thread starts, because the display may be used
// by one thread at a time. The state lives on the heap, so the address given to the globals and
// the thread stays good.
FakeCompositor::FakeCompositor(bool offers_blur, bool exports) : state_(std::make_unique<State>()) {
  State& state = *state_;
  wl_global_create(state.display, &wl_compositor_interface, 4, &state, bind_compositor);
  if (offers_blur) {
    wl_global_create(state.display, &weft::platform::qt::weft_kde_blur_manager_interface, 1, &state,
                     bind_blur);
  }
  if (exports) {
    wl_global_create(state.display, &weft::platform::qt::weft_xdg_exporter_interface, 1, &state,
                     bind_exporter);
  }
  int fds[2];
  socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
  // The server's client takes over the first descriptor; the second is for the test.
  wl_client_create(state.display, fds[0]);
  state.client_fd = fds[1];
  state.thread = std::thread([&state] { wl_display_run(state.display); });
}

FakeCompositor::~FakeCompositor() {
  // The thread must have ended before the clients and the display are destroyed here. The clients
  // go first, and their regions are freed with them, while the state is still there.
  wl_display_terminate(state_->display);
  state_->thread.join();
  wl_display_destroy_clients(state_->display);
  wl_display_destroy(state_->display);
}

int FakeCompositor::client_fd() const {
  return state_->client_fd;
}

std::vector<std::string> FakeCompositor::take_log() {
  const std::lock_guard lock(state_->mutex);
  // Leaves the log empty, so each call gives only the lines since the last.
  return std::exchange(state_->log, {});
}

}  // namespace test
