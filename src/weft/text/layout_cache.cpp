/*
 * Keeps layouts, elisions and runs by key, each stored with its cost in bytes and the current
 * commit number. `latest_breaks_` leads from a content key to a layout of that content with other
 * breaks; without a link, the content key itself is tried. After `find_layout` misses,
 * `take_shaping` can supply the shaping for a new layout, which `store_layout` then records.
 * `end_commit` drops superseded entries, evicts, and moves the number on.
 */
#include "weft/text/layout_cache.h"

#include <utility>

namespace weft::text {
namespace {

/// What the allocator adds to each block, and a shared owner to its value.
constexpr std::uint64_t kBlock = 16;
constexpr std::uint64_t kShared = 16;

template <typename Item>
std::uint64_t bytes_of(std::size_t count) {
  // An empty array has no allocation, so it is not charged for a block either.
  return count == 0 ? 0 : count * sizeof(Item) + kBlock;
}

/// The bytes that a layout holds, with the shaping, or the paragraphs, that it shares with the
/// other layouts of its text: each may be the last to go.
std::uint64_t bytes_of(const Layout& layout) {
  const std::size_t items = layout.lines().back().end_item;
  return sizeof(Layout) + sizeof(ShapedText) + 2 * (kShared + kBlock) +
         bytes_of<Line>(layout.line_count()) + bytes_of<LineItem>(items) +
         bytes_of<Cluster>(layout.cluster_count() + 1) +
         bytes_of<ShapedGlyph>(layout.glyph_count()) + bytes_of<ShapedRun>(layout.run_count());
}

std::uint64_t bytes_of(const RunLayout& run) {
  const auto stops = run.stops();
  return sizeof(RunLayout) + kShared + kBlock + bytes_of<RunLayout::Stop>(stops.size()) +
         bytes_of<RunLayout::Glyph>(stops.back().first_glyph) + bytes_of(*run.layout());
}

}  // namespace

LayoutRef LayoutCache::find_layout(std::uint64_t content, std::uint64_t key) {
  const LayoutRef* layout = layouts_.use(key, commit_);
  if (layout == nullptr) return nullptr;
  // Only fills in a missing link: a hit does not replace the key that was stored last.
  if (key != content) latest_breaks_.try_emplace(content, key);
  return *layout;
}

std::shared_ptr<const ShapedText> LayoutCache::take_shaping(std::uint64_t content,
                                                            std::uint64_t missed) {
  const auto latest = latest_breaks_.find(content);
  const std::uint64_t key = latest == latest_breaks_.end() ? content : latest->second;
  // The caller has just failed to find this key, so there is nothing to take.
  if (key == missed) return nullptr;
  const auto* entry = layouts_.peek(key);
  if (entry == nullptr) return nullptr;
  auto shaping = entry->value->shared_shaping();
  // A layout that only the cache holds and that this commit has not touched gives way to its
  // successor. The shaping is copied out first, because the erase destroys the entry.
  if (entry->stamp != commit_ && entry->value.use_count() == 1) layouts_.erase(key);
  return shaping;
}

void LayoutCache::store_layout(std::uint64_t content, std::uint64_t key, LayoutRef layout) {
  // Measured before the move below empties `layout`.
  const std::uint64_t cost = bytes_of(*layout);
  layouts_.store(key, std::move(layout), content, cost, commit_);
  if (key != content) {
    latest_breaks_[content] = key;
  } else {
    latest_breaks_.erase(content);
  }
}

const LayoutRef* LayoutCache::latest_layout(std::uint64_t content) const {
  const auto latest = latest_breaks_.find(content);
  const auto* entry = layouts_.peek(latest == latest_breaks_.end() ? content : latest->second);
  return entry == nullptr ? nullptr : &entry->value;
}

void LayoutCache::store_elision(std::uint64_t key, std::uint64_t content, CachedElision elision) {
  const std::uint64_t cost = sizeof(CachedElision) + bytes_of(*elision.layout);
  elisions_.store(key, std::move(elision), content, cost, commit_);
}

void LayoutCache::store_run(std::uint64_t key, RunLayoutRef run) {
  const std::uint64_t cost = bytes_of(*run);
  // Content 0 is a filler, as `end_commit` does not match runs against released contents.
  runs_.store(key, std::move(run), 0, cost, commit_);
}

void LayoutCache::end_commit() {
  const std::size_t layouts_before = layouts_.size();
  if (!released_.empty()) {
    const auto superseded = [&](const auto& entry) {
      return entry.stamp != commit_ && released_.contains(entry.content);
    };
    layouts_.erase_if(superseded);
    elisions_.erase_if(superseded);
    released_.clear();
  }
  if (layouts_.size() != layouts_before) {
    // Links to erased layouts go too, or lookups by content would follow them to nothing.
    std::erase_if(latest_breaks_, [&](const auto& pair) { return !layouts_.peek(pair.second); });
  }
  layouts_.evict(commit_, [&](std::uint64_t key, const auto& entry) {
    // The link goes only if it names the evicted key, as the content may have a newer layout.
    const auto latest = latest_breaks_.find(entry.content);
    if (latest != latest_breaks_.end() && latest->second == key) latest_breaks_.erase(latest);
  });
  elisions_.evict(commit_);
  runs_.evict(commit_);
  // Comes last, since the steps above compare stamps with the commit that is ending.
  ++commit_;
}

}  // namespace weft::text
