// The check's arena between the readings of one statement: what it held is destroyed, and what
// comes next is placed in the memory it already has, so a second reading touches no new pages.
#include "quillet_policy/sql/arena.h"

#include <memory_resource>
#include <vector>

#include <gmock/gmock.h>

namespace quillet_policy {
namespace {

struct Counted {
  int* destroyed;
  Counted(const Counted&) = delete;
  Counted(Counted&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
  explicit Counted(int* destroyed) : destroyed(destroyed) {}
  ~Counted() {
    if (destroyed) ++*destroyed;
  }
};

// The same nodes, long lists and room for tokens, made once before a reset and once after.
TEST(Arena, WhatIsMadeAgainAfterAResetLandsInTheSameMemory) {
  sql::Arena arena;
  int destroyed = 0;
  struct Made {
    std::vector<const void*> nodes;
    std::vector<const void*> lists;
    const void* tokens = nullptr;
  };
  const auto make = [&] {
    Made made{.tokens = arena.uninitialized<std::uint64_t>(1 << 20)};
    for (int i = 0; i < 50'000; ++i) {
      made.nodes.push_back(arena.keep(Counted(&destroyed)));
      if (i % 10'000 == 0) {
        std::pmr::vector<std::uint64_t> list(arena.resource());
        list.reserve(std::size_t(1000 + i));
        made.lists.push_back(list.data());
        arena.keep(std::move(list));
      }
    }
    return made;
  };
  const Made first = make();
  arena.reset();
  EXPECT_EQ(destroyed, 50'000);
  const Made second = make();
  EXPECT_EQ(second.nodes, first.nodes);
  EXPECT_EQ(second.lists, first.lists);
  EXPECT_EQ(second.tokens, first.tokens);
}

}  // namespace
}  // namespace quillet_policy
