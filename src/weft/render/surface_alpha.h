#pragma once

#include "weft/gpu/device.h"
#include "weft/render/pipeline_cache.h"

namespace weft::render {

/// Stands between the renderer, whose colours are premultiplied, and a surface that wants straight
/// alpha: draw the frame into `target()`, and then `draw` that onto the surface.
class AlphaSurface {
 public:
  AlphaSurface(gpu::Device device, gpu::Format format, gpu::Extent size);

  const gpu::Texture& target() const { return intermediate_.texture; }
  /// Each side is at least 1.
  void resize(gpu::Extent size);
  void draw(gpu::CommandEncoder& encoder, const gpu::Texture& surface);

 private:
  PipelineCache pipelines_;
  gpu::Format format_;
  BoundTexture intermediate_;
};

}  // namespace weft::render
