#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "weft/display/atlas_pages.h"
#include "weft/display/display_list.h"
#include "weft/gpu/device.h"
#include "weft/gpu/staging.h"
#include "weft/render/draw_options.h"
#include "weft/render/guest_painter.h"
#include "weft/render/pipeline_cache.h"
#include "weft/render/spring_tracks.h"

namespace weft::render {

/// What a window's paint shares with its renderer from frame to frame: the pages of the glyph
/// atlas, one coverage byte a texel, and of the image atlas, RGBA.
struct PaintResources {
  display::AtlasPages& glyphs;
  display::AtlasPages& images;
  display::ResidentLayers& resident_layers;
};

/// What the last `prepare` did, and what the renderer holds.
struct RenderStats {
  /// Instances, composite records and atlas rows.
  uint64_t uploaded_bytes = 0;
  size_t segments = 0;
  /// Blurs included.
  uint32_t layer_passes = 0;
  /// How often layer textures were made so far.
  uint64_t layer_allocations = 0;
  /// Video frames so far that the GPU sampled where their decoder wrote them, that it copied from
  /// there, and that the CPU copied.
  uint64_t video_frames_aliased = 0;
  uint64_t video_frames_imported = 0;
  uint64_t video_frames_uploaded = 0;
};

/// Draws one window's display lists. A frame is `prepare`, `draw` and `submit`, in that order and
/// before the next is prepared; a prepared frame may be drawn more than once. Used by one thread
/// at a time.
class Renderer {
 public:
  Renderer(gpu::Device device, gpu::Format format);
  /// Also makes and rehearses these pipelines, as `warm_up` does, together with its own, once it
  /// has begun making `aside` as `make_aside` does.
  Renderer(gpu::Device device, gpu::Format format, std::span<const PipelineKey> warm,
           std::span<const PipelineKey> aside = {});
  /// Record i of every list moves and fades with `nodes[ids[i]]`, so lists must be as long as
  /// `ids`.
  Renderer(gpu::Device device, gpu::Format format, std::span<const SpringNode> nodes,
           std::span<const uint32_t> ids);
  Renderer(Renderer&&) noexcept;
  Renderer& operator=(Renderer&&) noexcept;
  ~Renderer();

  /// Counts the renderers of the process from 0.
  uint64_t id() const;
  const gpu::Device& device() const;

  /// The format of the window's frames. Setting another also resets `srgb_blend`: on, unless the
  /// format applies the sRGB curve itself.
  gpu::Format format() const;
  void set_format(gpu::Format format);
  /// Makes the commonest pipeline for a format ahead of time. Any format can be drawn into without.
  void add_format(gpu::Format format);
  /// Makes these pipelines and draws a little with each, since a software device compiles shaders
  /// only when they are first used. The drawing may still go on when it returns: frames are queued
  /// behind it. Call it before the first `prepare`.
  void warm_up(std::span<const PipelineKey> pipelines);
  /// Starts making these on threads of their own; see `PipelineCache::make_aside`.
  void make_aside(std::span<const PipelineKey> pipelines);
  /// The same for what draws text with colour glyphs among it into the frames, unless it is made:
  /// the first frame that shows an emoji then finds it ready rather than waiting while it is made.
  void make_colour_text_aside();
  /// Draws a little with each pipeline made after the first `count` of `pipelines()`, on targets
  /// of its own, and waits for the device to finish: a software device compiles a pipeline's draw
  /// state when it first draws with it, so the frame submitted next finds that done. Call it
  /// between `draw` and `submit`. Answers whether there were any.
  bool rehearse_pipelines_after(std::size_t count);
  /// The same without waiting: the submission to wait for, if there were any.
  std::optional<gpu::Submission> submit_rehearsals_after(std::size_t count);
  /// Every pipeline made so far, in the order of making.
  std::span<const PipelineKey> pipelines() const;
  /// Those that frames have drawn with so far, in the order of first use: what a later start is
  /// worth warming up for. Warm-ups and the format's commonest pipeline count only once drawn.
  std::span<const PipelineKey> used_pipelines() const;

  /// Whether the list's colours are sRGB-encoded, and so images must be too. Off at first.
  bool srgb_blend() const;
  void set_srgb_blend(bool on);

  /// The time at which spring tracks are sampled, and the time from which they all rest.
  void set_spring_clock(double seconds);
  double springs_settle_at() const;

  /// Uploads the native surfaces' new frames, ahead of `prepare`.
  void prepare_surfaces(std::span<const display::SurfaceDraw> surfaces);

  /// Uploads what changed since the last frame, finds targets for the layers, and rewrites
  /// `resident_layers`. Nothing passed in is referred to afterwards.
  void prepare(PaintResources resources, const display::DisplayList& list, gpu::Extent size);

  /// After `prepare`: whether the frame can be drawn in parts. Not when springs move its records,
  /// or when something reads what was drawn before it, which a part would cut off: backdrop blurs,
  /// effect slots and native surfaces.
  bool draws_in_parts() const;

  /// After `prepare`: makes the pipelines that the frame's records are drawn with into a target
  /// of this format, those that are missing, several at once. `draw` does it first. One whose
  /// records a made pipeline can draw is made on the side instead, the frame drawing with the made
  /// one, and is drawn with from the first frame prepared after it is ready.
  void make_frame_pipelines(gpu::Format target);
  /// Whether pipelines are being made on the side.
  bool making_pipelines() const;
  /// Waits for the pipelines being made on the side, which then count as made.
  void await_pipelines();

  /// Backdrop blur needs a target that can be copied from.
  void draw(gpu::CommandEncoder& encoder, const gpu::Texture& target, const DrawOptions& options);
  void draw(gpu::CommandEncoder& encoder, const gpu::Texture& target, gpu::ClearColor clear) {
    draw(encoder, target, DrawOptions{.clear = clear});
  }

  /// Submits the staged uploads, and then the encoder.
  gpu::Submission submit(gpu::CommandEncoder encoder);

  /// The belt that `submit` empties, for a guest's own uploads.
  gpu::Staging& staging();
  RenderStats stats() const;

 private:
  struct State;
  PipelineKey commonest_pipeline(gpu::Format format) const;
  /// Submits a draw with each of `keys` into a texel of its format, with the first instance.
  gpu::Submission rehearse(std::span<const PipelineKey> keys);

  std::unique_ptr<State> state_;
};

}  // namespace weft::render
