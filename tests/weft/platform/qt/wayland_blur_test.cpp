// KDE's blur behind a window's regions, and the export of a window's surface by which another
// program puts its window over it, asked of a compositor of the test's own: no compositor that
// runs here offers them.

#include "weft/platform/qt/wayland_blur.h"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wayland-client.h>

#include "weft/platform/qt/fake_compositor.h"
#include "weft/platform/qt/wayland_export.h"

namespace weft::platform::qt {
namespace {

/// A client of the fake compositor with one surface of its own.
class Client {
 public:
  explicit Client(test::FakeCompositor& compositor)
      : display_(wl_display_connect_to_fd(compositor.client_fd())) {
    registry_ = wl_display_get_registry(display_);
    wl_registry_add_listener(registry_, &kRegistry, this);
    // Requests sit in a buffer until something flushes them. The roundtrip sends them and runs
    // global() for what the compositor announces, so compositor_ is bound before new_surface() can
    // need it.
    wl_display_roundtrip(display_);
  }
  // The proxies have to go before the disconnect, which frees the display that they hang on.
  ~Client() {
    for (wl_surface* surface : surfaces_) wl_surface_destroy(surface);
    if (compositor_) wl_compositor_destroy(compositor_);
    wl_registry_destroy(registry_);
    wl_display_disconnect(display_);
  }
  // The registry listener holds this object's address and the destructor destroys the proxies, so
  // a copy would destroy them a second time.
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  wl_display* display() { return display_; }
  // The client keeps ownership: the surface lives until the destructor, and callers must not
  // destroy it.
  wl_surface* new_surface() {
    return surfaces_.emplace_back(wl_compositor_create_surface(compositor_));
  }
  /// Commits `surface`, and waits for the compositor to have read everything before.
  void commit(wl_surface* surface) {
    wl_surface_commit(surface);
    wl_display_roundtrip(display_);
  }

 private:
  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t) {
    // Other globals are passed over; compositor_ stays null if no compositor is announced.
    if (std::strcmp(interface, wl_compositor_interface.name) != 0) return;
    static_cast<Client*>(data)->compositor_ =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  }
  // libwayland aborts on an event whose listener entry is null, so the entry is filled though
  // there is nothing to do.
  static void global_remove(void*, wl_registry*, std::uint32_t) {}
  // libwayland keeps the pointer to the listener, not a copy, so it has to outlive the registry.
  static constexpr wl_registry_listener kRegistry{global, global_remove};

  wl_display* display_;
  wl_registry* registry_ = nullptr;
  wl_compositor* compositor_ = nullptr;
  std::vector<wl_surface*> surfaces_;
};

using Lines = std::vector<std::string>;

TEST(WaylandBlur, IsOnlyWhereTheCompositorOffersIt) {
  test::FakeCompositor compositor(false);
  Client client(compositor);
  EXPECT_EQ(WaylandBlur::open(client.display()), nullptr);
  EXPECT_EQ(WaylandBlur::open(nullptr), nullptr);
}

TEST(WaylandBlur, GivesTheSurfaceItsRegionsWithItsNextCommitAndTakesThemBack) {
  test::FakeCompositor compositor(true);
  Client client(compositor);
  // Declared after the client, so it is destroyed first, while the connection is still open.
  const auto blur = WaylandBlur::open(client.display());
  ASSERT_NE(blur, nullptr);
  wl_surface* surface = client.new_surface();

  // The second rectangle has fractions and is rounded outwards: it spans 8.4 to 42.6 across, and
  // the logged 8 with width 35 spans 8 to 43.
  const std::vector<Rect> rows{{10, 20, 30, 5}, {8.4f, 25, 34.2f, 40}};
  blur->set(surface, rows);
  client.commit(surface);
  // The blur's own commit comes ahead of the surface's, since the regions take effect with the
  // surface commit that follows them.
  EXPECT_EQ(compositor.take_log(), (Lines{"blur create", "blur region 10,20 30x5 8,25 35x40",
                                          "blur commit", "surface commit"}));

  // Another set of regions keeps the blur.
  blur->set(surface, std::vector<Rect>{{0, 0, 4, 4}});
  client.commit(surface);
  EXPECT_EQ(compositor.take_log(), (Lines{"blur region 0,0 4x4", "blur commit", "surface commit"}));

  // None leaves nothing blurred.
  blur->set(surface, {});
  client.commit(surface);
  EXPECT_EQ(compositor.take_log(), (Lines{"blur unset", "blur release", "surface commit"}));
  // With no blur left to take away, set() sends nothing, and the surface's commit stands alone in
  // the log.
  blur->set(surface, {});
  client.commit(surface);
  EXPECT_EQ(compositor.take_log(), Lines{"surface commit"});

  // A window's new surface gets a blur of its own.
  blur->set(surface, rows);
  wl_surface* next = client.new_surface();
  blur->set(next, std::vector<Rect>{{1, 2, 3, 4}});
  client.commit(next);
  // One blur is held at a time: moving to another surface releases the old object, without an
  // unset, before the new one is created.
  EXPECT_EQ(compositor.take_log(), (Lines{"blur create", "blur region 10,20 30x5 8,25 35x40",
                                          "blur commit", "blur release", "blur create",
                                          "blur region 1,2 3x4", "blur commit", "surface commit"}));
  blur->forget();
  // No surface commit follows forget(), so a bare roundtrip makes sure that the release has
  // arrived before the log is read.
  wl_display_roundtrip(client.display());
  EXPECT_EQ(compositor.take_log(), Lines{"blur release"});
}

TEST(WaylandExport, GivesTheCompositorsHandleForAsLongAsItLives) {
  test::FakeCompositor compositor(false, true);
  Client client(compositor);
  wl_surface* surface = client.new_surface();
  auto first = WaylandExport::open(client.display(), surface);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->handle(), "handle-1");
  // Exporting the same surface again gives a handle of its own and leaves the first export
  // standing.
  const auto second = WaylandExport::open(client.display(), surface);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->handle(), "handle-2");
  first.reset();
  wl_display_roundtrip(client.display());
  // The second export is still alive here, so the single destroy belongs to the first.
  EXPECT_EQ(compositor.take_log(), (Lines{"export handle-1", "export handle-2", "export destroy"}));
}

TEST(WaylandExport, IsOnlyWhereTheCompositorExports) {
  // Blur is offered but export is not, so with a valid display and surface the first null below
  // comes from the absent export alone.
  test::FakeCompositor compositor(true);
  Client client(compositor);
  wl_surface* surface = client.new_surface();
  EXPECT_EQ(WaylandExport::open(client.display(), surface), nullptr);
  EXPECT_EQ(WaylandExport::open(client.display(), nullptr), nullptr);
  EXPECT_EQ(WaylandExport::open(nullptr, surface), nullptr);
}

}  // namespace
}  // namespace weft::platform::qt
