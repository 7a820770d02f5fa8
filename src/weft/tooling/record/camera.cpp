/*
 * Draws the runtime's last painted frame into an offscreen texture and queues a copy of it for
 * reading back. A capture first matches the target's format to the runtime's blend mode, then
 * takes a buffer from the readback ring, records all drawing and the copy in one encoder, and
 * hands buffer, submission and delivery to the ring. The pixels reach the delivery later, from
 * collect, finish or a capture that finds the ring full.
 */
#include "weft/tooling/record/camera.h"

#include "base/try.h"
#include "weft/display/display_list.h"
#include "weft/display/image_atlas.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/host/window_env.h"
#include "weft/runtime/introspect.h"
#include "weft/runtime/runtime.h"
#include "weft/text/atlas.h"

namespace weft::tooling {

gpu::Format format_for(const runtime::FrameOutput& output) {
  return output.blend_srgb ? gpu::Format::Rgba8Unorm : gpu::Format::Rgba8UnormSrgb;
}

Outcome<std::unique_ptr<Camera>> Camera::open(runtime::Runtime& runtime, gpu::Extent size) {
  TRY_ASSIGN(render::Gpu gpu, render::Gpu::headless());
  TRY_ASSIGN(render::Offscreen target,
             render::Offscreen::with_format(gpu.device, size, format_for(runtime.output())));
  return std::unique_ptr<Camera>(new Camera(runtime, std::move(gpu), std::move(target)));
}

Camera::Camera(runtime::Runtime& runtime, render::Gpu gpu, render::Offscreen target)
    : runtime_(runtime),
      gpu_(std::move(gpu)),
      target_(std::move(target)),
      renderer_(gpu_.device, format_for(runtime.output())),
      readbacks_(gpu_.device) {
  renderer_.set_srgb_blend(runtime.output().blend_srgb);
  // Whether alpha_ exists is settled here; a later change of format only rebuilds it.
  if (runtime.output().transparent) alpha_.emplace(gpu_.device, renderer_.format(), target_.size());
}

Outcome<> Camera::follow_blend_mode() {
  const gpu::Format format = format_for(runtime_.output());
  if (format == renderer_.format()) return {};
  // Frames in flight were copied from the present target and are unpacked through it, so they must
  // be delivered before it is replaced.
  TRY(finish());
  TRY_ASSIGN(target_, render::Offscreen::with_format(gpu_.device, target_.size(), format));
  renderer_.set_format(format);
  if (alpha_) alpha_.emplace(gpu_.device, format, target_.size());
  return {};
}

Outcome<> Camera::capture(Delivery deliver) {
  TRY(follow_blend_mode());
  // This can deliver an older frame to make room, so an error here may belong to an earlier
  // capture.
  TRY_ASSIGN(gpu::Buffer buffer, readbacks_.next(target_));

  const runtime::FrameOutput output = runtime_.output();
  renderer_.prepare_surfaces(output.list.surfaces);
  renderer_.prepare({output.glyphs, output.images, output.resident_layers}, output.list,
                    target_.size());
  gpu::CommandEncoder encoder = gpu_.device.create_command_encoder();
  // With alpha_, the frame goes to its intermediate texture first, and the draw that follows
  // converts it into target_.
  renderer_.draw(encoder, alpha_ ? alpha_->target() : target_.texture(), output.clear_color);
  if (alpha_) alpha_->draw(encoder, target_.texture());
  if (overlay_ && !overlay_->output().list.instances.empty()) {
    // The overlay's renderer is made when there is first something to draw, and made again when
    // the format has changed since.
    if (!overlay_renderer_ || overlay_renderer_->format() != renderer_.format()) {
      overlay_renderer_.emplace(gpu_.device, renderer_.format());
      overlay_renderer_->set_srgb_blend(runtime_.output().blend_srgb);
    }
    const runtime::FrameOutput drawn_over = overlay_->output();
    overlay_renderer_->prepare({drawn_over.glyphs, drawn_over.images, drawn_over.resident_layers},
                               drawn_over.list, target_.size());
    overlay_renderer_->draw(encoder, target_.texture(), render::DrawOptions{});
  }
  // The copy is recorded after the overlay's draw, so the frame read back includes it.
  target_.copy_to(encoder, buffer);
  // The overlay's uploads go ahead of the encoder that draws them, like the frame's own.
  if (overlay_renderer_) overlay_renderer_->staging().submit();
  readbacks_.sent(std::move(buffer), renderer_.submit(std::move(encoder)), std::move(deliver));
  return {};
}

}  // namespace weft::tooling
