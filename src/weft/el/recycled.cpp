#include "weft/el/recycled.h"

#include <array>
#include <new>
#include <utility>

namespace weft {
namespace {

constexpr std::size_t kSizeStep = 16;
constexpr std::size_t kLargestBlock = 1024;
#ifdef __SANITIZE_ADDRESS__
constexpr std::size_t kKeptBytes = 0;  // Reuse would hide a use after free.
#else
constexpr std::size_t kKeptBytes = 16 << 20;
#endif

struct FreeBlock {
  FreeBlock* next;
};

// Without destructors, so that they still serve the objects that outlive `Drain`.
thread_local std::array<FreeBlock*, kLargestBlock / kSizeStep + 1> free_lists{};
thread_local std::size_t room = kKeptBytes;

struct Drain {
  ~Drain() {
    room = 0;
    for (FreeBlock*& list : free_lists) {
      while (list) ::operator delete(std::exchange(list, list->next));
    }
  }
};

std::size_t steps_for(std::size_t size) {
  return (size + kSizeStep - 1) / kSizeStep;
}

}  // namespace

void* Recycled::operator new(std::size_t size) {
  const std::size_t steps = steps_for(size);
  if (size > kLargestBlock || !free_lists[steps]) {
    thread_local const Drain at_thread_exit;
    return ::operator new(steps * kSizeStep);
  }
  room += size;
  FreeBlock* block = free_lists[steps];
  free_lists[steps] = block->next;
  // The list runs through blocks that left the cache long ago; fetching the next one now spares
  // the next call a wait.
  if (block->next) __builtin_prefetch(block->next, 1);
  return block;
}

void Recycled::operator delete(void* block, std::size_t size) noexcept {
  if (size > kLargestBlock || size > room) return ::operator delete(block);
  room -= size;
  FreeBlock*& list = free_lists[steps_for(size)];
  list = ::new (block) FreeBlock{list};
}

}  // namespace weft
