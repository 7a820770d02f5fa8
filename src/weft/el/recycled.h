#pragma once

#include <cstddef>

namespace weft {

/// A base for the records that every view call makes and every commit drops by the thousand. Their
/// memory is kept for the next view; the heap would hand it back to the system each time.
struct Recycled {
  static void* operator new(std::size_t size);
  static void operator delete(void* block, std::size_t size) noexcept;
};

/// Keeps the memory of the lists that those records hold in the same way.
template <class T>
struct RecycledAllocator {
  using value_type = T;

  RecycledAllocator() = default;
  template <class U>
  RecycledAllocator(const RecycledAllocator<U>&) noexcept {}

  T* allocate(std::size_t count) {
    return static_cast<T*>(Recycled::operator new(count * sizeof(T)));
  }
  void deallocate(T* items, std::size_t count) noexcept {
    Recycled::operator delete(items, count * sizeof(T));
  }

  template <class U>
  bool operator==(const RecycledAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace weft
