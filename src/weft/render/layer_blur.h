#pragma once

#include <array>
#include <cstdint>

#include "weft/gpu/commands.h"
#include "weft/render/pipeline_cache.h"

namespace weft::render {

/// A Gaussian along one axis. Each tap falls between two texels, so that one filtered read weighs
/// both, and stands for its mirror image too.
struct GaussianKernel {
  struct Tap {
    float offset = 0;
    float weight = 0;
  };

  /// Reaches three sigmas, but no further than its taps can.
  static GaussianKernel of(float sigma);

  float center_weight = 1;
  uint32_t tap_count = 0;
  std::array<Tap, 12> taps{};
};

/// The spare textures that blurring a layer target takes.
struct BlurScratch {
  BoundTexture full;
  BoundTexture reduced;
};

/// Blurs the used part of a layer's texture in place, one axis after the other. A wide blur is done
/// on a smaller copy, which keeps the kernel short.
class LayerBlur {
 public:
  LayerBlur(gpu::Extent used, float sigma, bool plus_lighter);

  gpu::Extent reduced_size() const { return reduced_; }
  uint32_t pass_count() const { return is_reduced() ? 4 : 2; }

  /// Makes the scratch textures that are missing or too small. Returns whether there were any.
  bool provide(BlurScratch& scratch, const gpu::Texture& layer,
               const PipelineCache& pipelines) const;
  void encode(gpu::CommandEncoder& encoder, PipelineCache& pipelines, const BoundTexture& layer,
              const BlurScratch& scratch) const;

 private:
  bool is_reduced() const { return reduced_ != used_; }

  gpu::Extent used_;
  float sigma_;
  gpu::Extent reduced_;
  bool plus_lighter_;
};

}  // namespace weft::render
