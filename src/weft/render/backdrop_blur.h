#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "weft/display/instance.h"
#include "weft/gpu/commands.h"
#include "weft/render/pipeline_cache.h"

namespace weft::render {

/// How the backdrop of one record is blurred.
struct BackdropPlan {
  static constexpr uint32_t max_levels = 6;

  /// Nothing when the record is too far outside the frame to matter.
  static std::optional<BackdropPlan> of(const display::Instance& record, gpu::Extent frame);

  /// What is read: the record's rect and the blur's reach, within the frame.
  display::Bounds region;
  /// The window pixel at the pyramid's corner. It lies on the coarsest level's grid, so that the
  /// blur doesn't shimmer as the record moves.
  Point origin;
  /// How far down the pyramid goes.
  uint32_t levels = 1;
  /// How much the last of them counts, which makes the width continuous in the radius.
  float coarse_share = 0;
};

/// Blurs what is already drawn behind a record: copies it, halves it level by level, and filters
/// it back up to half size. All records of a frame take turns with one pyramid.
class BackdropBlur {
 public:
  /// Further records draw nothing.
  static constexpr size_t max_per_frame = 4;

  explicit BackdropBlur(PipelineCache& pipelines) : pipelines_(pipelines) {}

  /// `slots` are indices into `instances`, among them those of the backdrop blurs.
  void prepare(std::span<const display::Instance> instances, std::span<const uint32_t> slots,
               gpu::Extent frame);
  const BackdropPlan* plan_for(uint32_t instance) const;

  /// Copies an area of the window out of `target`, which covers `target_bounds`, to the same place
  /// in a texture of the frame's size. What the target doesn't cover is transparent.
  const BoundTexture& capture(gpu::CommandEncoder& encoder, const gpu::Texture& target,
                              const display::Bounds& target_bounds, const display::Bounds& area);
  /// The result covers `window(plan)`, and lasts until the next call.
  const BoundTexture& blur(gpu::CommandEncoder& encoder, const BoundTexture& captured,
                           const BackdropPlan& plan);
  Rect window(const BackdropPlan& plan) const;

 private:
  struct Entry {
    uint32_t instance = 0;
    BackdropPlan plan;
  };

  void size_pyramid();

  PipelineCache& pipelines_;
  gpu::Extent frame_;
  std::vector<Entry> entries_;
  std::map<gpu::Format, BoundTexture> copies_;
  /// The size of level 0, a texel of which covers two pixels each way.
  gpu::Extent pyramid_size_;
  std::array<BoundTexture, BackdropPlan::max_levels + 1> down_;
  std::array<BoundTexture, BackdropPlan::max_levels> up_;
};

}  // namespace weft::render
