#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

struct wl_display;
struct wl_event_queue;
struct wl_interface;
struct wl_proxy;
struct wl_registry;

namespace weft::platform::qt {

/// A global that a caller of `WaylandGlobals` wants bound: its interface, by whose name the
/// compositor announces it, the version to bind, and the opcode of the request that destroys it,
/// where its protocol has one.
struct WaylandGlobal {
  const wl_interface* interface = nullptr;
  std::uint32_t version = 1;
  std::optional<std::uint32_t> destructor;
};

/// The compositor's globals that a caller names, bound on an event queue of our own on a
/// connection that others read too (the toolkit's). The registry, the bound globals and what is
/// made from them deliver their events to that queue, which only its owner dispatches, through
/// `roundtrip` or `queue()`, on the owner's thread. When it goes it destroys the globals, then the
/// registry, and flushes the connection before the queue goes: whatever was made from the globals
/// goes before it.
class WaylandGlobals {
 public:
  /// Binds the first announcement of each interface in `wanted`; none without a display, where
  /// the connection fails, or where the compositor has not announced each of them by the end of a
  /// roundtrip.
  static std::unique_ptr<WaylandGlobals> open(wl_display* display,
                                              std::initializer_list<WaylandGlobal> wanted);
  ~WaylandGlobals();
  WaylandGlobals(const WaylandGlobals&) = delete;
  WaylandGlobals& operator=(const WaylandGlobals&) = delete;

  wl_display* display() const { return display_; }
  wl_event_queue* queue() const { return queue_; }
  /// The global named `index`-th in `wanted`, as its protocol's type.
  template <class Proxy = wl_proxy>
  Proxy* get(std::size_t index) const {
    return reinterpret_cast<Proxy*>(bound_.at(index));
  }

  /// Sends what waits and dispatches the queue until the compositor has answered all of it. False
  /// once the connection has failed.
  bool roundtrip();

 private:
  WaylandGlobals(wl_display* display, wl_event_queue* queue,
                 std::initializer_list<WaylandGlobal> wanted);

  static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                     std::uint32_t version);

  wl_display* display_;
  wl_event_queue* queue_;
  wl_registry* registry_ = nullptr;
  std::vector<WaylandGlobal> wanted_;
  /// As `wanted_`, null until bound.
  std::vector<wl_proxy*> bound_;
};

}  // namespace weft::platform::qt
