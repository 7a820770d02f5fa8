#pragma once

#include <cstddef>

namespace weft {

/// A base for the records that every view call makes and every commit drops by the thousand. Their
/// memory is kept for the next view; the heap would hand it back to the system each time.
struct Recycled {
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
};

}  // namespace weft
