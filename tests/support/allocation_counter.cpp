/*
 * Replaces the global operator new and delete with malloc and free, counting calls per thread.
 */
#include "support/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {
thread_local std::size_t allocations = 0;
}

std::size_t test::allocation_count() {
  return allocations;
}

void* operator new(std::size_t size) {
  ++allocations;
  // malloc(0) may return null, which would look like a failure, so one byte is asked for.
  if (void* block = std::malloc(size ? size : 1)) return block;
  throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  ++allocations;
  return std::malloc(size ? size : 1);
}
void operator delete(void* block) noexcept {
  std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
  std::free(block);
}
