#pragma once

#include <deque>
#include <functional>
#include <memory>

#include "weft/render/gpu.h"
#include "weft/render/offscreen.h"
#include "weft/render/renderer.h"
#include "weft/render/surface_alpha.h"
#include "weft/tooling/record/image.h"

namespace weft::runtime {
class Runtime;
}

namespace weft::tooling {

/// Draws a runtime's frames offscreen and reads them back. Up to three are in flight, so that the
/// frame loop need not wait for the GPU, and they are delivered in order.
class Camera {
 public:
  using Delivery = std::move_only_function<Outcome<>(Image)>;

  static Outcome<std::unique_ptr<Camera>> open(runtime::Runtime& runtime, gpu::Extent size);

  /// Takes the frame that the runtime painted last.
  Outcome<> capture(Delivery deliver);
  /// Draws what `overlay` painted last over each frame taken from now on.
  void draw_over(runtime::Runtime& overlay) { overlay_ = &overlay; }
  /// Delivers the frames that are ready.
  Outcome<> collect();
  /// Waits for every frame, and delivers it.
  Outcome<> finish();

 private:
  struct InFlight {
    gpu::Buffer buffer;
    gpu::Submission submission;
    Delivery deliver;
  };

  Camera(runtime::Runtime& runtime, render::Gpu gpu, render::Offscreen target);
  Outcome<> follow_blend_mode();
  Outcome<> deliver_oldest();

  runtime::Runtime& runtime_;
  render::Gpu gpu_;
  render::Offscreen target_;
  render::Renderer renderer_;
  /// Turns a transparent window's premultiplied colours into the straight ones of a file.
  std::optional<render::AlphaSurface> alpha_;
  runtime::Runtime* overlay_ = nullptr;
  std::optional<render::Renderer> overlay_renderer_;
  std::vector<gpu::Buffer> free_buffers_;
  std::deque<InFlight> in_flight_;
};

}  // namespace weft::tooling
