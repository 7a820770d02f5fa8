#pragma once

// What a window's content asks of the window that hosts it: a new size or place, and to close the
// window or quit. Handlers ask for them, and the hosts, the application's handles and the
// virtual desktop carry them out, so they lie below all of those.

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

/// To close the window, or to quit the application. Ordered: quitting outranks closing.
enum class CloseRequest : std::uint8_t { Close, Quit };

}  // namespace weft::el
