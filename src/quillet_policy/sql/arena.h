// The arena of one check: the parser's nodes and the texts it makes point at each other freely,
// so they are kept together and freed together when the check ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillet_policy::sql {

/// Owns the nodes and texts of one check. They point at each other freely and die together.
/// Nodes are placed one after another in blocks, so a long statement's many small nodes cost no
/// allocation each; those that own memory of their own are destroyed with the arena.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    for (const Owned& owned : owned_) owned.destroy(owned.node);
  }

  template <class T>
  T* keep(T value) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a block starts no more aligned");
    T* address = new (place(sizeof(T), alignof(T))) T(std::move(value));
    if constexpr (!std::is_trivially_destructible_v<T>)
      owned_.push_back({address, [](void* node) { static_cast<T*>(node)->~T(); }});
    return address;
  }

  std::string_view text(std::string text) { return *keep(std::move(text)); }

 private:
  struct Owned {
    void* node;
    void (*destroy)(void*);
  };

  static constexpr std::size_t kFirstBlock = 4 << 10;
  static constexpr std::size_t kLargestBlock = 1 << 20;

  void* place(std::size_t size, std::size_t alignment) {
    std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
    if (blocks_.empty() || start + size > block_size_) {
      // Each block twice the last, up to a mebibyte, and one of its own for a node larger still.
      block_size_ = std::max(std::min(block_size_ * 2, kLargestBlock), size + alignment);
      blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block_size_));
      start = 0;
    }
    used_ = start + size;
    return blocks_.back().get() + start;
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::size_t block_size_ = kFirstBlock / 2;
  std::size_t used_ = 0;
  std::vector<Owned> owned_;
};

}  // namespace quillet_policy::sql
