// The virtual desktop's picture: the backdrop, and over it each window cut to its rounded corners
// with a soft shadow under it. All sizes here are output pixels.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "weft/gpu/device.h"
#include "weft/tooling/outcome.h"
#include "weft/tooling/virtual_desktop/window_params.h"

namespace weft::tooling::virtual_desktop {

/// What the compositor's stages know of one window, sent as immediate data, laid out as
/// window_params.list says.
struct WindowParams {
  std::array<float, 2> origin{};  ///< The window's top-left on the output, on whole pixels.
  std::array<float, 2> size{};
  std::array<float, 2> out_size{};
  std::array<float, 2> shadow_offset{};
  std::array<float, 2> mask_size{};
  float radius = 0;
  float pad = 0;
  float sigma = 0;  ///< In mask texels.
  float opacity = 0;
  std::array<float, 2> unused{};
};
static_assert(gpu_layout::WindowParams<WindowParams>::matches);

class Composite;

/// One window's textures, kept while its pixel size stays the same.
class Slot {
 public:
  Slot(const Composite& composite, gpu::Extent size, float scale);

  gpu::Extent size() const { return size_; }
  /// The window's texture in the format its renderer draws in: sRGB-encoded or plain, the same
  /// texels either way.
  gpu::Texture target(gpu::Format format) const;
  /// Where the window goes on the output this frame. `origin` is on whole pixels; `key`: the
  /// window has the keyboard of a focused desktop, and casts the larger, darker shadow.
  void place(std::array<float, 2> origin, gpu::Extent output, float radius, float scale, bool key);
  const WindowParams& params() const { return params_; }

  /// Each side of the pad: three deviations of the key window's blur, in 4-pixel mask texels.
  static std::uint32_t pad_for(float scale);
  static gpu::Extent mask_size(gpu::Extent window, std::uint32_t pad);

 private:
  friend class Composite;

  gpu::Extent size_;
  WindowParams params_;
  gpu::Texture window_;
  gpu::BindGroup window_group_;
  gpu::Texture mask_a_, mask_b_;
  gpu::BindGroup mask_a_group_, mask_b_group_;
};

/// The backdrop and the pipelines, for one run.
class Composite {
 public:
  struct Layer {
    const Slot* slot;
    bool shadow;
  };

  /// Reads the backdrop at `path` and fits it to the output.
  static Outcome<Composite> open(gpu::Device device, const std::string& path, gpu::Extent output);

  /// Records one frame into `output`, an 8-bit sRGB target of the output's size: the backdrop,
  /// then `layers` back to front.
  void draw(gpu::CommandEncoder& encoder, const gpu::Texture& output,
            std::span<const Layer> layers) const;

  const gpu::Device& device() const { return device_; }
  gpu::Extent output() const { return output_; }

 private:
  friend class Slot;

  Composite(gpu::Device device, gpu::Extent output);
  gpu::BindGroup bind(const gpu::Texture& texture) const;

  gpu::Device device_;
  gpu::Extent output_;
  gpu::Sampler sampler_;
  gpu::BindGroupLayout layout_;
  gpu::Texture backdrop_;
  gpu::BindGroup backdrop_group_;
  gpu::RenderPipeline backdrop_pipeline_, window_pipeline_, shadow_pipeline_, mask_pipeline_,
      blur_x_pipeline_, blur_y_pipeline_;
};

}  // namespace weft::tooling::virtual_desktop
