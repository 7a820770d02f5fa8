#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "weft/app/description.h"
#include "weft/core/geometry.h"
#include "weft/events/drag_out.h"
#include "weft/gpu/types.h"
#include "weft/runtime/paint/damage.h"
#include "weft/window/pacing.h"

namespace weft::platform {
class Window;
}
namespace weft::runtime {
struct FrameOutput;
}

namespace weft::window {

/// Where one window's frames go.
class Canvas {
 public:
  virtual ~Canvas() = default;

  /// Whether the desktop shows through.
  virtual bool translucent() const = 0;
  /// Whether a frame would have to wait for the one before it, still on its way to the display.
  /// Does not wait. While one would, the canvas calls `free` once, from another thread, as soon
  /// as it would not.
  virtual bool busy(const std::function<void()>& /*free*/) { return false; }
  /// Draws and presents what the runtime last painted. `size` is in device pixels, and `damage`
  /// where the frame differs from the one this canvas presented last, if it still shows that one.
  /// A frame missed for a `Timeout` drew nothing: the canvas still shows the one before.
  virtual std::expected<void, Missed> present(const runtime::FrameOutput& output, gpu::Extent size,
                                              const runtime::Damage& damage) = 0;
  /// The desktop's number for the frame presented last, by which `take_present_times` tells
  /// when it was seen; none where the surface tells nothing of the kind.
  virtual std::optional<std::uint64_t> present_sequence() const { return std::nullopt; }
  /// What was learnt since the last call of when numbered frames reached the screen.
  virtual std::vector<app::PresentTime> take_present_times() { return {}; }
  /// As `take_present_times`, after waiting up to `patience` seconds for the times of every
  /// numbered frame still out, without the event loop.
  virtual std::vector<app::PresentTime> settle_present_times(double /*patience*/) {
    return take_present_times();
  }
  /// Whether the GPU has finished all that was presented. Does not wait.
  virtual bool finished() = 0;
  /// Frames were kept from queueing up while the application started; now they may.
  virtual void end_launch() = 0;
  /// The window is about to be hidden.
  virtual void release_surface() = 0;
  /// The pixels of the last frame under `rect`, in points, for a drag image. None from a canvas
  /// that cannot read its pixels back.
  virtual std::optional<drag_out::DragImage> snapshot(const runtime::FrameOutput& /*output*/,
                                                      Rect /*rect*/, float /*scale*/) {
    return std::nullopt;
  }
};

/// Makes the canvases of an application's windows.
class Graphics {
 public:
  virtual ~Graphics() = default;

  /// The window must outlive its canvas.
  virtual std::expected<std::unique_ptr<Canvas>, std::string> open(platform::Window& window,
                                                                   bool transparent) = 0;
};

}  // namespace weft::window
