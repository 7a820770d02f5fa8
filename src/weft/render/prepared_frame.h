#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "weft/gpu/device.h"
#include "weft/render/atlas_textures.h"
#include "weft/render/backdrop_blur.h"
#include "weft/render/batches.h"
#include "weft/render/instance_buffer.h"
#include "weft/render/layer_plan.h"
#include "weft/render/pipeline_cache.h"
#include "weft/render/spring_tracks.h"
#include "weft/render/surface_renderer.h"
#include "weft/render/target_pool.h"

namespace weft::render {

/// What `Renderer::prepare` leaves for drawing. Its parts last from frame to frame and refer to
/// each other, so it stays where it is made.
struct PreparedFrame {
  explicit PreparedFrame(const gpu::Device& device)
      : costs(variant_costs(device.type())),
        pipelines(device),
        instances(device),
        batches(costs),
        composites(device) {}
  PreparedFrame(const PreparedFrame&) = delete;
  PreparedFrame& operator=(const PreparedFrame&) = delete;

  /// Those of the device's type, which decide the variants that it draws with.
  const VariantCosts& costs;
  PipelineCache pipelines;
  AtlasTextures atlases{pipelines};
  InstanceBuffer instances;
  Batches batches;
  /// The `instance_at` of each surface draw.
  std::vector<uint32_t> surface_positions;
  /// Made for the first frame with surface draws.
  std::unique_ptr<SurfaceRenderer> surfaces;

  std::vector<Layer> layers;
  /// By layer: the record that draws its target into its parent.
  InstanceBuffer composites;
  TargetPool targets{pipelines};
  BackdropBlur backdrop{pipelines};

  /// Pipelines that this frame draws with in place of others still being made, as (wanted, made).
  std::vector<std::pair<PipelineKey, PipelineKey>> stand_ins;
  /// For drawing with `key`, or with what stands in for it.
  const gpu::RenderPipeline& pipeline(const PipelineKey& key) {
    for (const auto& [wanted, made] : stand_ins) {
      if (wanted == key) return pipelines.get(made);
    }
    return pipelines.get(key);
  }

  /// By segment, what its records may draw on. Brought up to date only for frames drawn in parts.
  std::vector<display::Bounds> segment_bounds;

  /// Empty without spring tracks.
  gpu::BindGroup springs;
  SpringTime clock;
  bool srgb_blend = false;
};

}  // namespace weft::render
