#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <vector>

#include "weft/display/display_list.h"
#include "weft/render/layer_blur.h"
#include "weft/render/layer_plan.h"
#include "weft/render/pipeline_cache.h"

namespace weft::render {

/// A texture that isolated layers are drawn into, from its top-left corner.
struct LayerTarget {
  BoundTexture picture;
  BlurScratch scratch;
  /// The size of the layer that it was last given to.
  gpu::Extent used;
  /// The cached layer that it shows, or will show once it is drawn.
  std::optional<display::CacheKey> key;
  bool is_drawn = false;
  uint64_t last_frame = 0;

  uint64_t bytes() const;
};

/// What an isolated layer has for one frame.
struct TargetUse {
  /// Null for a layer that needs none, or has nothing to show.
  LayerTarget* target = nullptr;
  /// False when the target still holds the layer's contents.
  bool redraw = false;
};

struct LayerStats {
  size_t targets = 0;
  uint64_t bytes = 0;
  /// The passes that layers take in this frame, blurs included.
  uint32_t passes = 0;
  /// How often textures were made so far.
  uint64_t allocations = 0;
};

/// Keeps layer targets from frame to frame. Idle ones are given up, oldest first, to stay within a
/// budget; a frame that needs more than the budget still gets it.
class TargetPool {
 public:
  static constexpr uint64_t default_budget = uint64_t{64} << 20;

  explicit TargetPool(const PipelineCache& pipelines, uint64_t budget = default_budget)
      : pipelines_(pipelines), budget_(budget) {}

  /// Takes all targets back and hands them out to this frame's layers.
  void assign(std::span<const Layer> layers);
  /// By the index of the layer.
  std::span<const TargetUse> uses() const { return uses_; }

  void list_resident(display::ResidentLayers& resident) const;
  void forget_contents();
  LayerStats stats() const;

 private:
  void reclaim_cached(std::span<const Layer> layers);
  LayerTarget& hand_out(const Layer& layer);
  LayerTarget* find_idle(gpu::Extent used);
  void make_room(uint64_t bytes);
  gpu::Extent rounded(gpu::Extent used) const;
  bool is_idle(const LayerTarget& target) const { return target.last_frame != frame_; }
  uint64_t total_bytes() const;

  const PipelineCache& pipelines_;
  uint64_t budget_;
  std::list<LayerTarget> targets_;
  std::vector<TargetUse> uses_;
  /// By layer: whether its contents are drawn in this frame.
  std::vector<bool> draws_contents_;
  uint64_t frame_ = 0;
  uint32_t passes_ = 0;
  uint64_t allocations_ = 0;
};

}  // namespace weft::render
