/*
 * Keeps the free ranges in a map sorted by start, in which no two ranges touch; it takes no lock
 * itself.
 */
#include "weft/gpu/range_allocator.h"

#include <iterator>

#include "weft/gpu/types.h"

namespace weft::gpu {

RangeAllocator::RangeAllocator(uint64_t capacity) : capacity_(capacity), free_{{0, capacity}} {}

std::optional<uint64_t> RangeAllocator::allocate(uint64_t size, uint64_t alignment) {
  for (auto range = free_.begin(); range != free_.end(); ++range) {
    const auto [start, end] = *range;
    const uint64_t offset = round_up(start, alignment);
    if (offset + size > end) continue;

    // Padding and tail stay free: 100 bytes aligned to 64 from the range 10 to 300 land at 64,
    // leaving 10 to 64 and 164 to 300.
    free_.erase(range);
    if (start < offset) free_.emplace(start, offset);
    if (offset + size < end) free_.emplace(offset + size, end);
    used_ += size;
    return offset;
  }
  return std::nullopt;
}

void RangeAllocator::free(uint64_t offset, uint64_t size) {
  used_ -= size;
  uint64_t end = offset + size;

  // The first free range after the freed one; only it and its predecessor can touch the freed
  // bytes.
  auto next = free_.lower_bound(offset);
  if (next != free_.end() && next->first == end) {
    end = next->second;
    next = free_.erase(next);
  }
  if (next != free_.begin() && std::prev(next)->second == offset) {
    std::prev(next)->second = end;
  } else {
    free_.emplace_hint(next, offset, end);
  }
}

}  // namespace weft::gpu
