#include "weft/el/span_lists.h"

#include <algorithm>
#include <array>
#include <utility>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#endif

namespace weft::el {
namespace {

/// Shorter lists come and go through the heap's own bins.
constexpr std::size_t kLongList = (64 << 10) / sizeof(Span);
/// Beyond what a highlighted text can have; a longer list is not worth its memory.
constexpr std::size_t kLongestKept = (2 << 20) / sizeof(Span);
/// A view and its input hold one each while the two of the frame before wait to be dropped.
constexpr std::size_t kKeptLists = 4;

bool is_long(std::size_t capacity) {
  return capacity >= kLongList;
}

/// A kept list's storage reads as freed to the address sanitizer, so that reuse hides no read
/// through a list that was dropped.
void set_kept(std::vector<Span>& list, bool kept) {
#ifdef __SANITIZE_ADDRESS__
  const std::size_t bytes = list.capacity() * sizeof(Span);
  if (kept) ASAN_POISON_MEMORY_REGION(list.data(), bytes);
  if (!kept) ASAN_UNPOISON_MEMORY_REGION(list.data(), bytes);
#else
  (void)list;
  (void)kept;
#endif
}

struct Kept {
  std::array<std::vector<Span>, kKeptLists> lists;
  ~Kept();
};

// Texts dropped after the thread's own objects are gone must not reach `Kept` any more.
thread_local bool closed = false;

Kept::~Kept() {
  closed = true;
  for (std::vector<Span>& list : lists) set_kept(list, false);
}

Kept* kept() {
  if (closed) return nullptr;
  thread_local Kept lists;
  return &lists;
}

}  // namespace

std::vector<Span> take_span_list(std::size_t count) {
  std::vector<Span> list;
  if (!is_long(count)) {
    list.reserve(count);
    return list;
  }
  if (Kept* store = kept()) {
    std::vector<Span>* best = nullptr;
    for (std::vector<Span>& candidate : store->lists) {
      if (candidate.capacity() >= count && (!best || candidate.capacity() < best->capacity())) {
        best = &candidate;
      }
    }
    if (best) {
      set_kept(*best, false);
      return std::exchange(*best, {});
    }
  }
  // Typing lengthens the list a span at a time; the slack lets the next keystroke reuse it.
  list.reserve(count + count / 8);
  return list;
}

void keep_span_list(std::vector<Span>& list) {
  if (!is_long(list.capacity()) || list.capacity() > kLongestKept) return;
  Kept* store = kept();
  if (!store) return;
  auto smallest = std::ranges::min_element(store->lists, {}, &std::vector<Span>::capacity);
  if (smallest->capacity() >= list.capacity()) return;
  list.clear();
  set_kept(*smallest, false);
  std::swap(*smallest, list);
  set_kept(*smallest, true);
  // `list` now holds the smallest kept storage, if any, for its owner to free.
}

}  // namespace weft::el
