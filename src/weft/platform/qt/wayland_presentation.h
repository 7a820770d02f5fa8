#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "weft/platform/window.h"

class QWindow;

namespace weft::platform::qt {

/// When each present of a window reached the screen, as a Wayland compositor that offers the
/// presentation-time protocol tells it: each present is asked for feedback on the commit that it
/// makes, through a queue of our own on the toolkit's connection, which the toolkit's reading of
/// the connection fills, or `settle` itself. Main thread only.
class WaylandPresentation {
 public:
  /// None off Wayland, or where the compositor offers no presentation feedback.
  static std::unique_ptr<WaylandPresentation> open();
  virtual ~WaylandPresentation() = default;

  /// Just before the present that commits `window`'s surface; answers the number that the
  /// present's feedback will carry, or none while the window has no surface.
  virtual std::optional<std::uint64_t> ask(QWindow& window) = 0;
  /// The feedback that came since the last call, with times on the monotonic clock.
  virtual std::vector<PresentedAt> take() = 0;
  /// As `take`, once the feedback of every present asked for has come, or `patience` seconds
  /// have passed, reading the connection for it while the toolkit's loop no longer runs.
  virtual std::vector<PresentedAt> settle(double patience) = 0;
};

}  // namespace weft::platform::qt
