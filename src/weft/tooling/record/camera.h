#pragma once

#include <memory>

#include "weft/render/gpu.h"
#include "weft/render/offscreen.h"
#include "weft/render/renderer.h"
#include "weft/render/surface_alpha.h"
#include "weft/tooling/record/readback_ring.h"

namespace weft::runtime {
class Runtime;
struct FrameOutput;
}  // namespace weft::runtime

namespace weft::tooling {

/// The offscreen format for the output's frames: one that blends the values as stored where its
/// colours blend in sRGB space, else one that blends in linear light.
gpu::Format format_for(const runtime::FrameOutput& output);

/// Draws a runtime's frames offscreen and reads them back.
class Camera final : public FrameSource {
 public:
  static Outcome<std::unique_ptr<Camera>> open(runtime::Runtime& runtime, gpu::Extent size);

  /// Takes the frame that the runtime painted last.
  Outcome<> capture(Delivery deliver) override;
  /// Draws what `overlay` painted last over each frame taken from now on.
  void draw_over(runtime::Runtime& overlay) { overlay_ = &overlay; }
  /// Delivers the frames that are ready.
  Outcome<> collect() override { return readbacks_.collect(target_); }
  /// Waits for every frame, and delivers it.
  Outcome<> finish() override { return readbacks_.finish(target_); }

 private:
  Camera(runtime::Runtime& runtime, render::Gpu gpu, render::Offscreen target);
  Outcome<> follow_blend_mode();

  runtime::Runtime& runtime_;
  render::Gpu gpu_;
  render::Offscreen target_;
  render::Renderer renderer_;
  /// Turns a transparent window's premultiplied colours into the straight ones of a file.
  std::optional<render::AlphaSurface> alpha_;
  runtime::Runtime* overlay_ = nullptr;
  std::optional<render::Renderer> overlay_renderer_;
  ReadbackRing readbacks_;
};

}  // namespace weft::tooling
