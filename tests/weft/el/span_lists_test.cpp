#include "weft/el/span_lists.h"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "weft/el/el_data.h"

namespace weft::el {
namespace {

/// Every other byte, each span a colour of its own, over model bytes from `first`.
std::vector<Span> every_other_byte(std::size_t count, std::uint32_t first = 0) {
  std::vector<Span> spans;
  for (std::uint32_t i = 0; i < count; ++i) {
    const float shade = static_cast<float>(i % 251) / 251;
    spans.push_back(
        {.start = first + 2 * i, .end = first + 2 * i + 1, .color = Color{shade, 0, 1, 1}});
  }
  return spans;
}

TEST(SpanLists, AnInputBuiltAgainShowsOnlyItsOwnSpansInTheStorageOfTheOneDropped) {
  // Typing on, deleting a block, pasting a longer one, and a short text, as an editor's view
  // builds them one after the other.
  struct Build {
    std::size_t count;
    bool reuses;
  };
  const Build builds[] = {{3000, false}, {3010, true}, {2000, true}, {9000, false}, {10, false}};

  std::vector<const Span*> dropped;
  // Each as long as a dropped list, so that the heap cannot give a freed list out again itself.
  std::vector<std::vector<Span>> blockers;
  for (const Build& build : builds) {
    SCOPED_TRACE(build.count);
    const std::vector<Span> extras = every_other_byte(build.count, build.count % 7);
    const Span* storage = nullptr;
    std::vector<std::size_t> capacities;
    {
      El input =
          text_input(edit::TextEdit(std::string(2 * build.count + 8, 'a')), {}).extra_spans(extras);
      EXPECT_EQ(input->text->spans, extras);
      storage = input->text->spans.data();
      dropped.insert(dropped.end(), {storage, input->input->extra_spans.data()});
      capacities = {input->text->spans.capacity(), input->input->extra_spans.capacity()};
    }
    if (build.reuses) {
      EXPECT_NE(std::ranges::find(dropped.begin(), dropped.end() - 2, storage), dropped.end() - 2);
    }
    for (std::size_t capacity : capacities) blockers.emplace_back().reserve(capacity);
  }
}

TEST(SpanLists, ATakenListIsEmptyAndHoldsWhatWasAskedFor) {
  std::vector<Span> kept = every_other_byte(4000);
  keep_span_list(kept);
  EXPECT_TRUE(kept.empty());

  for (std::size_t count :
       {std::size_t{1}, std::size_t{3999}, std::size_t{4000}, std::size_t{12000}}) {
    const std::vector<Span> taken = take_span_list(count);
    EXPECT_TRUE(taken.empty()) << count;
    EXPECT_GE(taken.capacity(), count) << count;
  }
}

TEST(SpanLists, AListDroppedAfterItsThreadLetGoOfTheKeptListsKeepsItsOwnStorage) {
  // What a list handed in after the thread's kept lists are gone still holds.
  struct Left {
    const Span* data = nullptr;
    std::size_t capacity = 0;
    bool empty = false;
  };
  struct Late {
    Left* left;
    ~Late() {
      std::vector<Span> list = every_other_byte(8000);
      const Span* data = list.data();
      keep_span_list(list);
      *left = {list.data(), list.capacity(), list.empty()};
      EXPECT_EQ(list.data(), data);
    }
  };
  Left left;
  std::thread([&] {
    // Made before the thread's kept lists, so dropped after them.
    thread_local std::optional<Late> late;
    late.emplace(&left);
    for (int i = 0; i < 4; ++i) {
      std::vector<Span> list(5000);
      keep_span_list(list);
    }
    // A dropped text goes the same way as the list above.
    thread_local std::optional<TextSpec> text;
    text.emplace().spans = every_other_byte(8000);
  }).join();
  // Left alone: not swapped with storage that is gone, nor emptied, so its owner frees its own.
  EXPECT_NE(left.data, nullptr);
  EXPECT_GE(left.capacity, 8000U);
  EXPECT_FALSE(left.empty);
}

}  // namespace
}  // namespace weft::el
