#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "weft/platform/events.h"
#include "weft/platform/window.h"

namespace weft::platform::qt {

/// The refreshes of the X server's displays, which its Present extension announces for each
/// window, on a connection of our own. A thread of its own reads them and asks for the next one at
/// once, so a frame that takes long neither holds the ticks up nor has them pile up: a window
/// hears only of the latest tick it has not yet been handed.
///
/// The same notices tell when each picture that a window's driver presented through the extension
/// was shown. A driver that hands its pictures over otherwise, as plain image uploads, is told of
/// by none, and its presents are never numbered.
class X11FrameTicks {
 public:
  /// `deliver` runs on the main thread, through the Qt loop, with the latest tick of a window.
  using Deliver = std::function<void(WindowId, event::FrameTick)>;

  /// None when the server has no Present extension. Main thread only.
  static std::unique_ptr<X11FrameTicks> open(Deliver deliver);
  virtual ~X11FrameTicks() = default;

  /// Main thread only. `period` is what the window's display says of its refresh, in seconds,
  /// taken until the ticks have shown their own. A window must be forgotten before it is
  /// destroyed.
  virtual void set_ticking(WindowId id, std::uint32_t x11_window, bool on, double period) = 0;
  virtual void forget(WindowId id) = 0;

  /// Just before a present to the window: the number that its notice will carry, once the window's
  /// driver is known to present through the extension, else none. Any thread.
  virtual std::optional<std::uint64_t> presenting(WindowId id, std::uint32_t x11_window) = 0;
  /// When the numbered presents were shown, as told since the last call, on the monotonic clock.
  virtual std::vector<PresentedAt> take_presents(WindowId id) = 0;
  /// As `take_presents`, once every numbered present has been told of, or `patience` seconds
  /// have passed.
  virtual std::vector<PresentedAt> settle_presents(WindowId id, double patience) = 0;
};

}  // namespace weft::platform::qt
