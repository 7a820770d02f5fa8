#include "weft/text/glyphs/glyph_cache.h"

#include <algorithm>
#include <utility>

#include "base/hash.h"

namespace weft::text {
namespace {

constexpr std::size_t kMaxEntries = 4096;
constexpr std::size_t kTrimmedEntries = 3072;
constexpr std::size_t kMaxBytes = 8 << 20;
constexpr std::size_t kTrimmedBytes = 6 << 20;
constexpr std::size_t kMaxSpareBytes = 2 << 20;
constexpr std::size_t kEntryOverhead = 528;
/// Scrolling through a long text starts its list afresh at this many records.
constexpr std::size_t kMaxRecords = 37'450;

}  // namespace

std::span<GlyphRecord> GlyphList::records(const Layout& layout, std::size_t line,
                                          std::uint64_t& lines_built) {
  const auto& clusters = layout.shaped().clusters;
  const Line& range = layout.lines()[line];
  const std::size_t count =
      clusters[range.end_cluster].first_glyph - clusters[range.first_cluster].first_glyph;
  if (!line_starts_[line]) {
    line_starts_[line] = static_cast<std::uint32_t>(records_.size());
    records_.resize(records_.size() + count);
    ++lines_built;
  }
  return std::span(records_).subspan(*line_starts_[line], count);
}

void GlyphList::reset(std::size_t line_count) {
  line_starts_.assign(line_count, std::nullopt);
  records_.clear();
}

std::size_t GlyphList::bytes() const {
  return kEntryOverhead + line_starts_.capacity() * sizeof(line_starts_[0]) +
         records_.capacity() * sizeof(GlyphRecord);
}

std::size_t GlyphCache::KeyHash::operator()(const Key& key) const noexcept {
  return base::fx_hash(reinterpret_cast<std::uintptr_t>(key.layout), key.inks);
}

GlyphList* GlyphCache::list_for(const LayoutRef& layout, const Look& look) {
  const auto [found, is_new] = entries_.try_emplace({layout.get(), look.inks, look.smoothing});
  Entry& entry = found->second;
  if (is_new) {
    entry.layout = layout;
    entry.list = std::exchange(spare_, {});
  } else if (entry.scale != look.scale && frame_ <= entry.last_frame + 1) {
    return nullptr;
  }
  if (is_new || entry.scale != look.scale || entry.list.size() >= kMaxRecords) {
    entry.scale = look.scale;
    entry.list.reset(layout->lines().size());
  }
  entry.last_frame = frame_;
  return &entry.list;
}

void GlyphCache::begin_frame() {
  ++frame_;
  spare_ = {};
  std::size_t total = 0;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (entry->second.layout.expired()) {
      retire(entry->second.list);
      entry = entries_.erase(entry);
    } else {
      total += entry++->second.list.bytes();
    }
  }
  if (entries_.size() > kMaxEntries || total > kMaxBytes) trim(total);
}

void GlyphCache::retire(GlyphList& list) {
  if (list.bytes() <= kMaxSpareBytes && list.bytes() > spare_.bytes()) spare_ = std::move(list);
}

void GlyphCache::trim(std::size_t bytes) {
  std::vector<decltype(entries_)::iterator> by_age;
  for (auto entry = entries_.begin(); entry != entries_.end(); ++entry) by_age.push_back(entry);
  std::ranges::sort(by_age, {}, [](const auto& entry) { return entry->second.last_frame; });
  for (const auto& entry : by_age) {
    if (bytes <= kTrimmedBytes && entries_.size() <= kTrimmedEntries) break;
    bytes -= entry->second.list.bytes();
    entries_.erase(entry);
  }
}

std::size_t GlyphCache::bytes() const {
  std::size_t total = 0;
  for (const auto& [key, entry] : entries_) total += entry.list.bytes();
  return total;
}

}  // namespace weft::text
