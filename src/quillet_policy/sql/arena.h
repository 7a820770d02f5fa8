// The arena of one check: the parser's nodes and the texts it makes point at each other freely,
// so they are kept together and freed together when the check ends.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <memory_resource>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace quillet_policy::sql {

/// Owns the nodes and texts of one check. They point at each other freely and die together.
/// Nodes are placed one after another in blocks, so a long statement's many small nodes cost no
/// allocation each; those that own memory of their own are destroyed with the arena. What it
/// hands out as a memory resource, such as a long list's room, lives as long as its nodes.
///
/// Emptied by `reset`, it keeps its memory for what comes next: a check reads the statement, then
/// the text printed from it, which is as long and makes the same nodes, so the second reading
/// writes over the pages the first one touched instead of touching as many again.
///
/// Its large blocks are mapped for it alone and unmapped when it dies, in huge pages where the
/// system gives them: a long statement costs a few faults a check, the same in the first check of
/// a process as in the hundredth, and leaves nothing behind in the allocator's keeping.
class Arena {
 public:
  Arena() = default;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() { destroy_owned(); }

  template <class T>
  T* keep(T value) {
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a block starts no more aligned");
    T* address = new (place(sizeof(T), alignof(T))) T(std::move(value));
    if constexpr (!std::is_trivially_destructible_v<T>)
      own({address, [](void* node) { static_cast<T*>(node)->~T(); }});
    return address;
  }

  std::string_view text(std::string text) { return *keep(std::move(text)); }

  /// Room for `count` values that are never destroyed, made in place by the caller. Pages of it
  /// that nothing is written to cost no memory.
  template <class T>
  T* uninitialized(std::size_t count) {
    static_assert(std::is_trivially_destructible_v<T>);
    static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "a block starts no more aligned");
    return static_cast<T*>(place(sizeof(T) * count, alignof(T)));
  }

  /// Lists whose room comes from here, freed with the nodes.
  std::pmr::memory_resource* resource() { return &resource_; }

  /// Destroys every node and text, and keeps the memory for the next ones. Nothing placed before
  /// may be used after.
  void reset() {
    destroy_owned();
    in_use_ = 0;
    used_ = 0;
    for (Block& block : large_) spare_.push_back(std::move(block));
    large_.clear();
    std::ranges::sort(spare_, {}, &Block::size);
  }

 private:
  static constexpr std::size_t kFirstBlock = 4 << 10;
  static constexpr std::size_t kLargestBlock = 4 << 20;
  // What takes more than this gets a block of its own, which a later request as large may take
  // over after a reset.
  static constexpr std::size_t kLargestShared = kFirstBlock;

  struct Owned {
    void* node;
    void (*destroy)(void*);
  };
  /// The nodes to destroy, in a list of pages kept in the arena itself, so that a long
  /// statement's list of them is never copied to grow, nor left with the heap.
  struct OwnedPage {
    static constexpr std::size_t kCapacity = (kFirstBlock - 2 * sizeof(void*)) / sizeof(Owned);

    OwnedPage* next;
    std::size_t count;
    Owned entries[kCapacity];
  };
  /// Gives a block back to where it came from: `mapped` bytes of pages, or none for the heap.
  struct Release {
    std::size_t mapped;
    void operator()(std::byte* bytes) const;
  };
  struct Block {
    std::unique_ptr<std::byte[], Release> bytes;
    std::size_t size;
  };
  /// Room for `size` bytes, unwritten; mapped on its own from a huge page's size on.
  static Block obtain(std::size_t size);
  class Resource final : public std::pmr::memory_resource {
   public:
    explicit Resource(Arena& arena) : arena_(arena) {}

   private:
    void* do_allocate(std::size_t bytes, std::size_t alignment) override {
      return arena_.place(bytes, alignment);
    }
    // Given back with the rest.
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const memory_resource& other) const noexcept override {
      return this == &other;
    }

    Arena& arena_;
  };

  void own(Owned owned) {
    if (!owned_ || owned_->count == OwnedPage::kCapacity) {
      auto* page = new (place(sizeof(OwnedPage), alignof(OwnedPage))) OwnedPage;
      page->next = owned_;
      page->count = 0;
      owned_ = page;
    }
    owned_->entries[owned_->count++] = owned;
  }

  void destroy_owned() {
    for (OwnedPage* page = owned_; page; page = page->next) {
      for (std::size_t i = 0; i < page->count; ++i) page->entries[i].destroy(page->entries[i].node);
    }
    owned_ = nullptr;
  }

  void* place(std::size_t size, std::size_t alignment) {
    if (alignment > __STDCPP_DEFAULT_NEW_ALIGNMENT__) throw std::bad_alloc();
    if (size > kLargestShared) return place_alone(size);
    std::size_t start = (used_ + alignment - 1) & ~(alignment - 1);
    if (in_use_ == 0 || start + size > blocks_[in_use_ - 1].size) {
      // Each block twice the last, up to a few huge pages.
      if (in_use_ == blocks_.size()) {
        blocks_.push_back(obtain(
            blocks_.empty() ? kFirstBlock : std::min(blocks_.back().size * 2, kLargestBlock)));
      }
      ++in_use_;
      start = 0;
    }
    used_ = start + size;
    return blocks_[in_use_ - 1].bytes.get() + start;
  }

  // The smallest kept block that holds `size`, or a new one.
  void* place_alone(std::size_t size) {
    const auto fits = std::ranges::lower_bound(spare_, size, {}, &Block::size);
    if (fits != spare_.end()) {
      large_.push_back(std::move(*fits));
      spare_.erase(fits);
    } else {
      large_.push_back(obtain(size));
    }
    return large_.back().bytes.get();
  }

  std::vector<Block> blocks_;
  std::size_t in_use_ = 0;  ///< Blocks that hold nodes now; the last one is being filled.
  std::size_t used_ = 0;    ///< Bytes of the last block in use.
  std::vector<Block> large_;
  std::vector<Block> spare_;  ///< Large blocks that nothing holds since a reset, by size.
  OwnedPage* owned_ = nullptr;
  Resource resource_{*this};
};

}  // namespace quillet_policy::sql
