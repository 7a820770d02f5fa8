#pragma once

// What may be asked of the window that hosts a view: a new size or place, to show, hide or close
// it, to minimize it, and to quit. Its content asks through its runtime and the application through
// its handle, in these same words, and the hosts, the application's handles and the virtual
// desktop carry them out, so they lie below all of those.

#include <cstdint>
#include <optional>

#include "weft/core/geometry.h"
#include "weft_motion/curve.h"

namespace weft::el {

/// Resizes or places the window.
struct FrameRequest {
  std::optional<Size> content_size{};
  bool animate = false;
  /// Filled in when the request is latched.
  std::optional<weft_motion::Spring> transition{};
  bool center = false;

  /// Folds `later` into `pending`: the last size wins, and any request may ask to centre.
  static void fold(std::optional<FrameRequest>& pending, const FrameRequest& later);
};

/// What becomes of the window. `Open` shows it and gives it the keyboard, `Show` only shows it;
/// `Quit` ends the application. A window's content asks only to close it or quit.
enum class WindowRequest : std::uint8_t { Open, Show, Hide, Close, Quit };

/// Folds `later` into `pending`: the later request wins, but nothing outranks quitting.
void fold(std::optional<WindowRequest>& pending, std::optional<WindowRequest> later);

/// What is asked of a window's frame and life since its host last looked, whoever asked it.
struct WindowRequests {
  std::optional<WindowRequest> request{};
  bool minimize = false;
  std::optional<FrameRequest> frame{};

  bool any() const { return request || minimize || frame; }
  /// Adds what was asked later: see `fold` for each.
  void merge(const WindowRequests& later);
};

}  // namespace weft::el
