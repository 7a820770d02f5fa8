#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "weft/display/display_list.h"
#include "weft/display/native_surface.h"
#include "weft/gpu/device.h"
#include "weft/gpu/staging.h"
#include "weft/render/shader_interface.h"

namespace weft::render {

/// One surface draw as the surface shader reads it, laid out as shader_interface.list says.
struct SurfaceUniforms {
  Rect node;
  /// Where the whole frame lands.
  Rect image;
  Corners radii;
  display::Bounds clip;
  display::FadeWords fade{};
  /// The pixel format, 1 for BT.709's matrix, the transfer (0 sRGB, 1 BT.709, 2 leave as it is),
  /// and the opacity.
  std::array<float, 4> color{};
  /// 1 for exact texel reads, the frame's width and height in buffer pixels, 1 when mirrored.
  std::array<float, 4> sampling{};
  std::array<float, 4> orient{};

  bool operator==(const SurfaceUniforms&) const = default;
};
static_assert(gpu_layout::SurfaceUniforms<SurfaceUniforms>::matches);

/// Places a frame in its draw: scaled to fit or cover (or one buffer pixel per device pixel), at
/// the draw's alignment, on whole pixels where it is not scaled.
SurfaceUniforms surface_uniforms(const display::SurfaceDraw& draw, const SurfaceFrame& frame,
                                 bool mirrored, bool srgb_blend);

/// How the planes of a pixel buffer reach the GPU, from the most direct; where the device cannot
/// take a buffer one way, the next is tried.
enum class PlaneRoute : uint8_t {
  /// Sampled where they lie, as textures over the decoder's memory.
  Aliased,
  /// Copied by the GPU from where they lie into textures of its own.
  Copied,
  /// Copied by the CPU, row by row, into upload memory first.
  Staged,
};

/// The most direct route that surface renderers made from now on take: `WEFT_VIDEO_PLANES` set to
/// "aliased", "copied" or "staged"; unset, the most direct there is.
PlaneRoute most_direct_plane_route();

/// How the frames that a surface renderer showed reached the GPU.
struct SurfaceFrameCounts {
  /// Pixel buffers that the GPU sampled where their decoder wrote them.
  uint64_t aliased = 0;
  /// Pixel buffers that the GPU copied from where their decoder wrote them.
  uint64_t imported = 0;
  /// Frames whose bytes the CPU copied into upload memory first.
  uint64_t uploaded = 0;

  bool operator==(const SurfaceFrameCounts&) const = default;
};

/// Draws a frame's native surfaces between its instances, and reports each drawn frame back to its
/// surface when it is submitted and again when the GPU has finished it. Owned by a renderer, and
/// used by its thread; the completion reports come from a thread of its own, "weft-video-comp".
class SurfaceRenderer {
 public:
  SurfaceRenderer(gpu::Device device, gpu::Staging staging);
  SurfaceRenderer(const SurfaceRenderer&) = delete;
  SurfaceRenderer& operator=(const SurfaceRenderer&) = delete;
  ~SurfaceRenderer();

  void set_srgb_blend(bool on) { srgb_blend_ = on; }

  /// Uploads the surfaces' latest frames where they changed, and fills each draw's record. A frame
  /// that cannot be shown leaves its draw out, with the reason as the surface's import error.
  void prepare(std::span<const display::SurfaceDraw> draws);
  /// The timestamps that the frame's first pass should write, when it draws surfaces, the device
  /// has timestamps and a pair of them is free; their times come with the completion reports.
  std::optional<gpu::PassTiming> pass_timing();
  /// Draws the `index`th of the prepared draws, if it could be prepared. The pass's immediates must
  /// be the canvas's.
  void draw(gpu::RenderPass& pass, std::size_t index, gpu::Format format, gpu::Blend blend);
  /// Reports the drawn frames as submitted, and has them reported as completed once the encoder's
  /// work has finished. Call it just before the encoder is submitted, and `watch` just after.
  void submit(gpu::CommandEncoder& encoder);
  void watch();

  SurfaceFrameCounts frame_counts() const { return counts_; }

 private:
  struct Imported {
    gpu::Texture plane0;
    /// `plane0` again for BGRA.
    gpu::Texture plane1;
    /// The Cr plane of a pixel buffer; else `plane1` again.
    gpu::Texture plane2;
    std::shared_ptr<const SurfaceFrame> frame;
  };
  struct Prepared {
    std::shared_ptr<NativeSurface> surface;
    std::shared_ptr<const Imported> imported;
    gpu::Buffer uniforms;
    gpu::BindGroup group;
    bool drawn = false;
  };
  struct PipelineFor {
    gpu::Format format;
    gpu::Blend blend;
    gpu::RenderPipeline pipeline;
  };
  class Completions;
  class TimingPool;
  /// A pair of the pool's timestamps, given back when the last holder drops it.
  struct TimingSlot {
    std::shared_ptr<TimingPool> pool;
    uint32_t first = 0;
    ~TimingSlot();
  };

  std::shared_ptr<const Imported> import(const std::shared_ptr<NativeSurface>& surface,
                                         const std::shared_ptr<const SurfaceFrame>& frame);
  /// Textures over the buffer's planes where they lie, where the device samples them there.
  std::optional<std::array<gpu::Texture, 3>> alias(const PixelBuffer& buffer);
  /// Records the copies of the buffer's planes from where they lie into the textures. Answers
  /// false, recording nothing, where the device cannot read the buffer's memory there.
  bool copy_in_place(const PixelBuffer& buffer, std::span<const gpu::Texture, 3> planes);
  const gpu::RenderPipeline& pipeline(gpu::Format format, gpu::Blend blend);

  gpu::Device device_;
  gpu::Staging staging_;
  const PlaneRoute route_;
  /// Offered to the decoders while the renderer lives, where it samples planes where they lie.
  std::shared_ptr<const PlanarLayouts> layouts_;
  gpu::BindGroupLayout layout_;
  gpu::PipelineLayout pipeline_layout_;
  gpu::ShaderModule vertex_;
  gpu::ShaderModule fragment_;
  gpu::Sampler sampler_;
  std::vector<PipelineFor> pipelines_;
  std::unordered_map<const NativeSurface*, std::shared_ptr<const Imported>> imports_;
  /// By draw; empty where a draw could not be prepared.
  std::vector<std::optional<Prepared>> prepared_;
  std::unique_ptr<Completions> completions_;
  /// None where the device has no timestamps.
  std::shared_ptr<TimingPool> timing_pool_;
  /// This frame's pair, when it has surfaces to time.
  std::shared_ptr<TimingSlot> slot_;
  /// The copies of this preparation's imported planes, submitted at its end.
  std::optional<gpu::CommandEncoder> plane_copies_;
  SurfaceFrameCounts counts_;
  bool timestamps_written_ = false;
  bool srgb_blend_ = false;
  bool awaiting_completion_ = false;
};

}  // namespace weft::render
