/*
 * Opens a GPU device on the best adapter that will do. Adapters that can't present to the surface
 * are dropped, gpu::pick orders the rest, and those that can be translucent may move to the front
 * when that is asked for. Devices are then tried in this order until one opens, and an error is
 * returned when none does.
 */
#include "weft/render/gpu.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <vector>

#include <fmt/core.h>

#include "base/try.h"
#include "weft/gpu/pick.h"

namespace weft::render {
namespace {

/// Keeps the prewarm thread and the main thread from opening devices at the same time.
std::mutex opening_mutex;

bool can_be_translucent(const gpu::Surface& surface, const gpu::Adapter& adapter) {
  return translucent_mode(surface.capabilities(adapter)).has_value();
}

/// The adapters that can present to the surface, best first.
std::vector<gpu::Adapter> candidates(const gpu::Instance& instance, const gpu::Surface* surface,
                                     bool translucent) {
  std::vector<gpu::Adapter> usable = instance.adapters();
  if (surface != nullptr) {
    std::erase_if(usable, [&](const auto& adapter) { return !surface->is_supported_by(adapter); });
  }
  // The first adapter of the order is logged below, so an empty list must end here; try_for turns
  // it into an error.
  if (usable.empty()) return {};

  std::vector<gpu::AdapterInfo> infos;
  for (const gpu::Adapter& adapter : usable) infos.push_back(adapter.info());
  const auto wishes = gpu::AdapterWishes::from_environment();
  const gpu::Pick pick = gpu::pick(infos, wishes);

  std::vector<gpu::Adapter> ordered;
  // The order holds indices into infos, which fit usable as well because the two lists run in
  // parallel.
  for (const size_t index : pick.order) ordered.push_back(usable[index]);
  // A pick made for a reason other than Default keeps its order, even if its first adapter can't
  // be translucent. The partition is stable: when only the first of A, B, C can't be, the result
  // is B, C, A.
  if (surface != nullptr && translucent && pick.reason == gpu::PickReason::Default) {
    std::ranges::stable_partition(
        ordered, [&](const auto& adapter) { return can_be_translucent(*surface, adapter); });
  }
  gpu::log_choice(ordered.front().info(), pick, wishes);
  return ordered;
}

}  // namespace

std::expected<Gpu, std::string> Gpu::try_for(const gpu::Instance& instance,
                                             const gpu::Surface* surface, bool translucent,
                                             std::span<const std::byte> pipeline_cache) {
  const std::lock_guard lock(opening_mutex);
  const std::vector<gpu::Adapter> adapters = candidates(instance, surface, translucent);
  if (adapters.empty()) {
    return std::unexpected(fmt::format("no GPU adapter: none {}; {}",
                                       surface ? "can draw into the window" : "was found",
                                       gpu::driver_advice));
  }

  const gpu::Adapter& best = adapters.front();
  const auto device = best.open_device(pipeline_cache);
  if (device) return Gpu{instance, best, *device};

  // Kept because the best adapter's error is the one reported, even when the others fail too.
  const std::string error = fmt::format("no GPU device: {}", device.error());
  for (const gpu::Adapter& other : std::span(adapters).subspan(1)) {
    if (const auto fallback = other.open_device(pipeline_cache)) {
      fmt::print(stderr, "weft: {} (Vulkan) made no device ({}); using {}\n", best.info().name,
                 error, other.info().name);
      return Gpu{instance, other, *fallback};
    }
  }
  return std::unexpected(fmt::format("{}; {}", error, gpu::driver_advice));
}

std::expected<Gpu, std::string> Gpu::headless() {
  TRY_ASSIGN(const gpu::Instance instance, gpu::Instance::create());
  return try_for(instance);
}

bool Gpu::serves(const gpu::Surface& surface, bool translucent) const {
  return surface.is_supported_by(adapter) && (!translucent || can_be_translucent(surface, adapter));
}

std::optional<gpu::AlphaMode> translucent_mode(const gpu::SurfaceCapabilities& capabilities) {
  // The first of these modes that the surface offers wins, whatever order the surface lists them
  // in. Without one of them it counts as unable to be translucent.
  for (const gpu::AlphaMode mode :
       {gpu::AlphaMode::Premultiplied, gpu::AlphaMode::PostMultiplied, gpu::AlphaMode::Inherit}) {
    if (std::ranges::count(capabilities.alpha_modes, mode) > 0) return mode;
  }
  return std::nullopt;
}

}  // namespace weft::render
