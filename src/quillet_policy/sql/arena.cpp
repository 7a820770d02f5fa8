// Where the arena's blocks come from: the heap for small ones, and pages mapped for a large one
// alone, aligned so that the system can back them with huge pages.
#include "quillet_policy/sql/arena.h"

#include <cstdint>

#include <sys/mman.h>

namespace quillet_policy::sql {
namespace {

constexpr std::size_t kHugePage = 2 << 20;

std::size_t round_up(std::size_t size, std::size_t unit) {
  return (size + unit - 1) / unit * unit;
}

}  // namespace

void Arena::Release::operator()(std::byte* bytes) const {
  if (mapped) {
    munmap(bytes, mapped);
  } else {
    delete[] bytes;
  }
}

Arena::Block Arena::obtain(std::size_t size) {
  if (size < kHugePage) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by the block from here on.
    return {std::unique_ptr<std::byte[], Release>(new std::byte[size], Release{0}), size};
  }
  // Mapped a huge page longer than asked, and cut to start at a huge page's boundary.
  const std::size_t mapped = round_up(size, kHugePage);
  void* const start =
      mmap(nullptr, mapped + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) throw std::bad_alloc();
  auto* const first = static_cast<std::byte*>(start);
  const std::size_t head = round_up(reinterpret_cast<std::uintptr_t>(start), kHugePage) -
                           reinterpret_cast<std::uintptr_t>(start);
  if (head) munmap(first, head);
  if (head != kHugePage) munmap(first + head + mapped, kHugePage - head);
  // Only advice: where the system gives no huge pages, the block is made of small ones.
  madvise(first + head, mapped, MADV_HUGEPAGE);
  return {std::unique_ptr<std::byte[], Release>(first + head, Release{mapped}), mapped};
}

}  // namespace quillet_policy::sql
