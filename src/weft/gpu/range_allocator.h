#pragma once

#include <cstdint>
#include <map>
#include <optional>

namespace weft::gpu {

/// Hands out parts of a block of memory: first fit, with freed neighbours joined again.
class RangeAllocator {
 public:
  explicit RangeAllocator(uint64_t capacity);

  /// The offset of `size` free bytes, a multiple of `alignment`.
  std::optional<uint64_t> allocate(uint64_t size, uint64_t alignment);
  void free(uint64_t offset, uint64_t size);

  uint64_t capacity() const { return capacity_; }
  uint64_t used() const { return used_; }

 private:
  uint64_t capacity_;
  uint64_t used_ = 0;
  /// The end of each free range by its start.
  std::map<uint64_t, uint64_t> free_;
};

}  // namespace weft::gpu
