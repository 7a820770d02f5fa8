/*
 * Finds paragraphs in a long text through running sums at two levels: a chunk sums its entries
 * from its own start, and the stack sums its chunks from the start of the text. Both constructors
 * build these sums in one pass and merge the line-breaking facts on the way. A lookup searches
 * first the chunks, then the entries of the one it found.
 */
#include "weft/text/layout_stack.h"

#include <algorithm>
#include <utility>

namespace weft::text {
namespace {

/// The last of `starts`, leaving out the end, whose count is at or below `value`.
template <typename Count>
std::size_t last_at_or_below(const std::vector<StackExtent>& starts, Count StackExtent::* count,
                             Count value) {
  // The first start is zero, so the step back stays in range. With starts 0, 3, 3, 7 and end 9,
  // value 3 gives index 2, skipping the empty entry, and value 20 gives index 3.
  const auto after = std::ranges::upper_bound(starts.begin(), starts.end() - 1, value, {}, count);
  return static_cast<std::size_t>(after - starts.begin()) - 1;
}

}  // namespace

void StackBreaks::add(const StackBreaks& other) {
  width = std::max(width, other.width);
  rewrap.fits = std::max(rewrap.fits, other.rewrap.fits);
  // The merged range only narrows: 80 to 120 with 90 to 150 gives 90 to 120.
  rewrap.wraps = std::min(rewrap.wraps, other.rewrap.wraps);
  rewrap.unwrapped = std::max(rewrap.unwrapped, other.rewrap.unwrapped);
  rewrap_open = rewrap_open && other.rewrap_open;
  has_rtl_line = has_rtl_line || other.has_rtl_line;
}

void StackBreaks::add(const StackedParagraph& paragraph) {
  add({.width = paragraph.width,
       .rewrap = paragraph.rewrap,
       .rewrap_open = paragraph.rewrap.fits != std::numeric_limits<double>::infinity(),
       .has_rtl_line = paragraph.has_rtl_line});
}

StackChunk::StackChunk(std::vector<StackEntry> entries) : entries(std::move(entries)) {
  starts.reserve(this->entries.size() + 1);
  StackExtent at;
  for (const StackEntry& entry : this->entries) {
    starts.push_back(at);
    at += entry.extent();
    breaks.add(*entry.paragraph);
  }
  starts.push_back(at);
}

LayoutStack::LayoutStack(std::vector<std::shared_ptr<const StackChunk>> chunks)
    : chunks_(std::move(chunks)) {
  starts_.reserve(chunks_.size() + 1);
  StackExtent at;
  for (const auto& chunk : chunks_) {
    starts_.push_back(at);
    at += chunk->starts.back();
    breaks_.add(chunk->breaks);
  }
  starts_.push_back(at);
  // Needs a chunk, and an entry in the last one.
  trailing_line_ = chunks_.back()->entries.back().paragraph->trailing_line;
}

StackPlace LayoutStack::find(std::uint32_t StackExtent::* count, std::uint32_t value) const {
  const std::size_t chunk = last_at_or_below(starts_, count, value);
  const StackChunk& in = *chunks_[chunk];
  // Entry starts count from the chunk's own, which is at or below `value`, so the subtraction
  // cannot wrap.
  const std::size_t entry = last_at_or_below(in.starts, count, value - starts_[chunk].*count);
  return {.paragraph = in.entries[entry].paragraph.get(),
          .at = starts_[chunk] + in.starts[entry],
          .is_last = chunk + 1 == chunks_.size() && entry + 1 == in.entries.size()};
}

std::size_t LayoutStack::chunk_of(std::size_t paragraph) const {
  return last_at_or_below(starts_, &StackExtent::paragraphs, static_cast<std::uint32_t>(paragraph));
}

}  // namespace weft::text
