/*
 * Gives a frame's layers their textures from a pool held to a byte budget. `assign` first lets
 * layers reclaim targets that still hold their picture, found by key, then hands targets to
 * isolated layers that must be drawn, and at last trims the pool. `uses_` points into `targets_`,
 * so a target in use must not be evicted before the frame is done.
 */
#include "weft/render/target_pool.h"

#include <algorithm>

#include "weft/render/pixel_bounds.h"

namespace weft::render {
namespace {

/// Sizes are rounded up to this, so that a layer that moves or grows seldom needs a new target.
constexpr uint32_t size_step = 64;

uint64_t bytes_for(gpu::Extent size) {
  return size.area() * gpu::bytes_per_texel(layer_format);
}

uint64_t bytes_of(const BoundTexture& bound) {
  return bound.texture ? bytes_for(bound.texture.size()) : 0;
}

}  // namespace

uint64_t LayerTarget::bytes() const {
  return bytes_of(picture) + bytes_of(scratch.full) + bytes_of(scratch.reduced);
}

void TargetPool::assign(std::span<const Layer> layers) {
  ++frame_;
  passes_ = 0;
  uses_.assign(layers.size(), {});
  draws_contents_.assign(layers.size(), false);
  // Cached layers go first. Their contents may have been left out of the list, so no other layer
  // may take or evict their targets.
  reclaim_cached(layers);

  for (size_t index = 0; index < layers.size(); ++index) {
    const Layer& layer = layers[index];
    // A parent has to come before its children, as its flag is read here. Below a cached or hidden
    // parent nothing is drawn, and a target that such a child reclaimed is dropped from its use.
    const bool is_reached = !layer.parent || draws_contents_[*layer.parent];
    if (!is_reached) {
      uses_[index] = {};
    } else if (!uses_[index].target && layer.mode != LayerMode::Hidden && layer.has_contents()) {
      draws_contents_[index] = true;
      if (layer.mode == LayerMode::Isolated) uses_[index] = {&hand_out(layer), true};
    }
  }
  make_room(0);
}

void TargetPool::reclaim_cached(std::span<const Layer> layers) {
  for (LayerTarget& target : targets_) {
    // `hand_out` sets the key before anything is drawn. A target still undrawn by the next frame
    // does not hold what its key promises, so it loses the key.
    if (!target.is_drawn) target.key.reset();
  }

  uint64_t kept_bytes = 0;
  for (size_t index = 0; index < layers.size(); ++index) {
    const Layer& layer = layers[index];
    if (!layer.key || layer.holds_surfaces) continue;
    const auto target = std::ranges::find(targets_, layer.key, &LayerTarget::key);
    if (target == targets_.end()) continue;
    // A layer that has its contents can be drawn again, so it gives way once the kept targets
    // would pass the budget. One whose contents were left out has no other source and is kept at
    // any cost.
    if (layer.has_contents() && kept_bytes + target->bytes() > budget_) continue;

    kept_bytes += target->bytes();
    target->last_frame = frame_;
    uses_[index] = {&*target, false};
  }
}

LayerTarget& TargetPool::hand_out(const Layer& layer) {
  // What the same node showed before will not be asked for again.
  for (LayerTarget& other : targets_) {
    if (layer.key && other.key && other.key->node == layer.key->node) other.key.reset();
  }

  const gpu::Extent used = extent_of(layer.bounds);
  LayerTarget* target = find_idle(used);
  if (target == nullptr) {
    // Evicting comes before allocating, so the new texture is counted against the budget
    // beforehand.
    make_room(bytes_for(rounded(used)));
    target = &targets_.emplace_back();
    target->picture =
        pipelines_.create_texture({"isolated group",
                                   rounded(used),
                                   layer_format,
                                   {.sampled = true, .attachment = true, .copy_source = true}});
    ++allocations_;
  }
  target->used = used;
  target->key = layer.key;
  target->is_drawn = false;
  target->last_frame = frame_;

  ++passes_;
  if (layer.blur > 0) {
    const LayerBlur blur(used, layer.blur, layer.plus_lighter);
    if (blur.provide(target->scratch, target->picture.texture, pipelines_)) ++allocations_;
    passes_ += blur.pass_count();
  }
  return *target;
}

/// The first idle target that is large enough and not wasteful, sparing cached contents if it can.
LayerTarget* TargetPool::find_idle(gpu::Extent used) {
  LayerTarget* first_cached = nullptr;
  for (LayerTarget& target : targets_) {
    const gpu::Extent size = target.picture.texture.size();
    // Up to twice the needed area is accepted, or exactly the size a new target would have. A 10
    // by 10 layer takes one of 64 by 64, though 4096 is far above 200, but not one of 128 by 64.
    const bool fits = size.width >= used.width && size.height >= used.height &&
                      (size == rounded(used) || size.area() <= 2 * used.area());
    if (!fits || !is_idle(target)) continue;
    // A target without a key holds nothing worth sparing and is taken at once; the first keyed one
    // is the fallback.
    if (!target.key) return &target;
    if (first_cached == nullptr) first_cached = &target;
  }
  return first_cached;
}

void TargetPool::make_room(uint64_t bytes) {
  while (!targets_.empty() && total_bytes() + bytes > budget_) {
    const auto oldest = std::ranges::min_element(targets_, {}, &LayerTarget::last_frame);
    // The least recently used target being busy ends the search, so the pool may stay over budget
    // while its targets are in use.
    if (!is_idle(*oldest)) return;
    targets_.erase(oldest);
  }
}

// A side of 65 becomes 128. The clamp keeps the rounding from passing the largest side the device
// allows.
gpu::Extent TargetPool::rounded(gpu::Extent used) const {
  const uint32_t limit = pipelines_.device().max_texture_side();
  return {std::min(gpu::round_up(used.width, size_step), limit),
          std::min(gpu::round_up(used.height, size_step), limit)};
}

uint64_t TargetPool::total_bytes() const {
  uint64_t bytes = 0;
  for (const LayerTarget& target : targets_) bytes += target.bytes();
  return bytes;
}

void TargetPool::list_resident(display::ResidentLayers& resident) const {
  // Entries that stay are left in place, so that a steady frame allocates nothing.
  std::erase_if(resident, [&](const auto& entry) {
    return std::ranges::none_of(targets_, [&](const LayerTarget& target) {
      return target.key && target.key->node == entry.first;
    });
  });
  for (const LayerTarget& target : targets_) {
    if (target.key) resident[target.key->node] = target.key->fingerprint;
  }
}

// The textures stay for reuse; without keys, layers can no longer reclaim them and have to be
// drawn again.
void TargetPool::forget_contents() {
  for (LayerTarget& target : targets_) target.key.reset();
}

LayerStats TargetPool::stats() const {
  // `passes_` starts afresh with each `assign`, while `allocations_` keeps adding up.
  return {targets_.size(), total_bytes(), passes_, allocations_};
}

}  // namespace weft::render
