#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <vulkan/vulkan.h>

namespace weft::gpu::vulkan {

std::string describe(VkResult result);

/// For calls that fail only when memory runs out: stops the program, naming what could not be had.
void check(VkResult result, std::string_view what);

/// Runs one of Vulkan's count-then-fill queries.
template <class Item, class Query, class... Arguments>
std::vector<Item> enumerate(Query query, Arguments... arguments) {
  uint32_t count = 0;
  query(arguments..., &count, nullptr);
  std::vector<Item> items(count);
  if (count > 0) query(arguments..., &count, items.data());
  items.resize(count);
  return items;
}

/// The length of a list as Vulkan wants it.
uint32_t count_of(const auto& items) {
  return static_cast<uint32_t>(items.size());
}

}  // namespace weft::gpu::vulkan
