/*
 * Blurs a layer's texture with a separable Gaussian, one pass per axis, going back and forth
 * between the layer and scratch textures. A sigma above 3 is handled on a copy up to 8 times
 * smaller, so that fewer taps are needed. The scratch textures must have been through provide
 * before encode, which draws into them without checking their size. The last pass lands in the
 * layer again.
 */
#include "weft/render/layer_blur.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/number.h"
#include "weft/core/geometry.h"
#include "weft/display/instance.h"

namespace weft::render {
namespace {

/// The widest Gaussian that is applied at full size.
constexpr float full_size_sigma = 3;
constexpr float max_reduction = 8;

/// These two mirror shaders/layer_gaussian.frag.
enum class Mode : uint32_t { AlongAxis, Reduce, Enlarge };

struct PassConstants {
  Vec2 used;
  Vec2 stride;
  GaussianKernel kernel;
};

Vec2 as_vector(gpu::Extent size) {
  return {static_cast<float>(size.width), static_cast<float>(size.height)};
}

// A sigma of 12 divides by 4, so 800x600 becomes 200x150; from 24 on the divisor stays at 8.
// Neither side falls below one texel.
gpu::Extent reduce(gpu::Extent size, float sigma) {
  const Vec2 reduced = as_vector(size) / std::clamp(sigma / full_size_sigma, 1.f, max_reduction);
  return {std::max(base::saturate_cast<uint32_t>(reduced.x), 1U),
          std::max(base::saturate_cast<uint32_t>(reduced.y), 1U)};
}

/// Reducing and enlarging blur a little by themselves, which leaves less for the kernel to do.
GaussianKernel kernel_after_reduction(float sigma, float factor) {
  // Sigma 12 with factor 4 leaves 144 - 3.75 = 140.25, whose root is about 11.84, or 2.96 in
  // reduced texels. A factor of 1 takes nothing away.
  const float variance = sigma * sigma - (factor * factor - 1) / 4;
  return GaussianKernel::of(std::sqrt(std::max(variance, 0.f)) / factor);
}

}  // namespace

GaussianKernel GaussianKernel::of(float sigma) {
  GaussianKernel kernel;
  // Each tap covers two texels, so 12 taps reach 24. Sigma 1 reaches 3: texels 1 and 2 have
  // heights 0.607 and 0.135 and share a tap at offset 1.18. A sigma of 0 reaches nothing and
  // leaves the center weight at 1.
  const auto reach = std::min(base::saturate_cast<uint32_t>(std::ceil(3 * sigma)),
                              static_cast<uint32_t>(2 * kernel.taps.size()));
  const auto height = [&](uint32_t texel) {
    const float deviations = static_cast<float>(texel) / sigma;
    return texel > reach ? 0 : std::exp(-0.5f * deviations * deviations);
  };

  // The center counts once and the other texels twice, for both sides, while a tap's weight is
  // that of one side.
  float total = 1;
  for (uint32_t texel = 1; texel <= reach; ++texel) total += 2 * height(texel);
  kernel.center_weight = 1 / total;
  for (uint32_t texel = 1; texel <= reach; texel += 2) {
    const float pair = height(texel) + height(texel + 1);
    // For a tiny sigma the heights underflow to 0, and the offset would be 0 / 0.
    if (pair == 0) break;
    kernel.taps.at(kernel.tap_count++) = {static_cast<float>(texel) + height(texel + 1) / pair,
                                          pair / total};
  }
  return kernel;
}

LayerBlur::LayerBlur(gpu::Extent used, float sigma, bool plus_lighter)
    : used_(used),
      sigma_(std::clamp(sigma, 0.001f, display::max_layer_blur)),
      reduced_(reduce(used, sigma_)),
      plus_lighter_(plus_lighter) {}

bool LayerBlur::provide(BlurScratch& scratch, const gpu::Texture& layer,
                        const PipelineCache& pipelines) const {
  const gpu::Extent most = layer.size();
  const auto ensure = [&](BoundTexture& spare, gpu::Extent needed) {
    if (spare.texture && spare.texture.size().width >= needed.width &&
        spare.texture.size().height >= needed.height) {
      return false;
    }
    // Some slack, so that an animated blur doesn't take a new texture every frame.
    const gpu::Extent size{std::min(gpu::round_up(needed.width, 64U), most.width),
                           std::min(gpu::round_up(needed.height, 64U), most.height)};
    spare = pipelines.create_texture(
        {"layer gaussian scratch", size, layer_format, {.sampled = true, .attachment = true}});
    return true;
  };
  const bool made_full = ensure(scratch.full, most);
  // Checked whether or not the full texture was new, since either can be missing by itself.
  const bool made_reduced = is_reduced() && ensure(scratch.reduced, reduced_);
  return made_full || made_reduced;
}

void LayerBlur::encode(gpu::CommandEncoder& encoder, PipelineCache& pipelines,
                       const BoundTexture& layer, const BlurScratch& scratch) const {
  bool saturates = plus_lighter_;  // in the first pass only
  gpu::Extent source_size = used_;
  const BoundTexture* source = &layer;

  const auto pass_into = [&](const BoundTexture& output, gpu::Extent size, Mode mode, Vec2 stride,
                             const GaussianKernel& kernel = {}) {
    gpu::RenderPass pass(encoder,
                         {.target = output.texture, .clear = gpu::ClearColor{}, .area = size});
    pass.set_immediates(PassConstants{as_vector(source_size), stride, kernel});
    const PipelineKey key{.program = Program::LayerGaussian,
                          .constants = {std::to_underlying(mode), std::exchange(saturates, false)}};
    draw_covering(pass, pipelines.get(key), *source, *source);
    source = &output;
    source_size = size;
  };

  // Taken from the rounded sizes rather than from sigma, since rounding can give the two axes
  // different ratios.
  const Vec2 factor{as_vector(used_).x / as_vector(reduced_).x,
                    as_vector(used_).y / as_vector(reduced_).y};
  const GaussianKernel across = kernel_after_reduction(sigma_, factor.x);
  const GaussianKernel down = kernel_after_reduction(sigma_, factor.y);
  if (is_reduced()) {
    // A pass can't sample the texture it draws into, so the two scratch textures take turns. The
    // layer is read by the first pass alone, which lets the last one overwrite it.
    pass_into(scratch.full, reduced_, Mode::Reduce, factor);
    pass_into(scratch.reduced, reduced_, Mode::AlongAxis, {1, 0}, across);
    pass_into(scratch.full, reduced_, Mode::AlongAxis, {0, 1}, down);
    pass_into(layer, used_, Mode::Enlarge, {1 / factor.x, 1 / factor.y});
  } else {
    pass_into(scratch.full, used_, Mode::AlongAxis, {1, 0}, across);
    pass_into(layer, used_, Mode::AlongAxis, {0, 1}, down);
  }
}

}  // namespace weft::render
