/*
 * Keeps an intermediate texture for a frame to be drawn into, and covers a surface with it through
 * the `StraightAlpha` pipeline for that surface's format.
 */
#include "weft/render/surface_alpha.h"

#include <algorithm>

namespace weft::render {

AlphaSurface::AlphaSurface(gpu::Device device, gpu::Format format, gpu::Extent size)
    : pipelines_(std::move(device)), format_(format) {
  resize(size);
}

void AlphaSurface::resize(gpu::Extent size) {
  // A side of 0 becomes 1, so 0 by 600 gives a 1 by 600 texture and there is something to draw
  // into.
  size = {std::max(size.width, 1U), std::max(size.height, 1U)};
  // An unchanged size keeps the texture, so repeated calls allocate nothing.
  if (intermediate_.texture && intermediate_.texture.size() == size) return;
  intermediate_ =
      pipelines_.create_texture({"premultiplied composition",
                                 size,
                                 format_,
                                 {.sampled = true, .attachment = true, .copy_source = true}});
}

void AlphaSurface::draw(gpu::CommandEncoder& encoder, const gpu::Texture& surface) {
  gpu::RenderPass pass(encoder, {.target = surface, .clear = gpu::ClearColor{}});
  // The two may differ in size for a frame while the window is resized.
  pass.set_scissor({.size = {std::min(surface.size().width, target().size().width),
                             std::min(surface.size().height, target().size().height)}});
  draw_covering(pass, pipelines_.get({Program::StraightAlpha, surface.format()}), intermediate_,
                intermediate_);
}

}  // namespace weft::render
