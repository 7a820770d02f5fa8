#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <vulkan/vulkan.h>

// The device's pipeline cache, which the driver fills with what it compiled for each pipeline, so
// that a later start with the same device and driver can make the same pipelines for less.
namespace weft::gpu::vulkan {

/// Whether `data` begins with the header of a cache that this very device and driver build made.
bool made_by(std::span<const std::byte> data, VkPhysicalDevice device);

/// A cache seeded with `seed` where `made_by` says so, else empty; none where the driver makes
/// none, which pipelines are then made without.
VkPipelineCache open_pipeline_cache(VkDevice device, VkPhysicalDevice physical,
                                    std::span<const std::byte> seed);

/// What the cache holds now, header included; empty without a cache.
std::vector<std::byte> pipeline_cache_data(VkDevice device, VkPipelineCache cache);

}  // namespace weft::gpu::vulkan
