/*
 * Remembers, for each drawn text and look, where its glyphs were placed, so that later frames can
 * skip the atlas lookup. GlyphCache::list_for finds or makes the list of a text, and records are
 * then added line by line as lines are drawn. Entries lie in a vector and a map gives their
 * positions, so the two must change together. GlyphCache::begin_frame advances the frame count by
 * which age is judged, and does the evicting.
 */
#include "weft/text/glyphs/glyph_cache.h"

#include <algorithm>
#include <utility>

#include "base/hash.h"

namespace weft::text {
namespace {

// Trimming starts above a Max value and goes down to the Trimmed ones, which leaves room to grow
// before the next trim.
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
  const std::size_t count = layout.glyph_count(layout.line(line));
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
  // Keys that differ only in smoothing get the same hash, and equality tells them apart.
  return base::fx_hash(reinterpret_cast<std::uintptr_t>(key.layout), key.inks);
}

GlyphList* GlyphCache::list_for(const LayoutRef& layout, const Look& look) {
  const Key key{layout.get(), look.inks, look.smoothing};
  const auto [found, is_new] =
      positions_.try_emplace(key, static_cast<std::uint32_t>(entries_.size()));
  if (is_new) {
    entries_.push_back({.key = key, .layout = layout, .list = std::exchange(spare_, {})});
    bytes_ += entries_.back().list.bytes();
  }
  Entry& entry = entries_[found->second];
  // A layout let go this frame may have left its address to a new one, which has other glyphs.
  const bool reborn =
      !is_new && (entry.layout.owner_before(layout) || layout.owner_before(entry.layout));
  if (reborn) entry.layout = layout;
  // Drawn at scale 1 in frame 10 and at 1.1 in frame 11, a text gets null, and last_frame stays
  // 10. In frame 12 the test fails, so the list is reset for the scale of that frame.
  if (!is_new && !reborn && entry.scale != look.scale && frame_ <= entry.last_frame + 1) {
    return nullptr;
  }
  if (is_new || reborn || entry.scale != look.scale || entry.list.size() >= kMaxRecords) {
    entry.scale = look.scale;
    // The sum counts capacities, which reset may change, so the old size is taken off first and
    // the new one added after.
    bytes_ -= entry.list.bytes();
    entry.list.reset(layout->line_count());
    bytes_ += entry.list.bytes();
  }
  entry.last_frame = frame_;
  return &entry.list;
}

std::span<GlyphRecord> GlyphCache::build_records(GlyphList& list, const Layout& layout,
                                                 std::size_t line) {
  const std::size_t before = list.bytes();
  const std::span<GlyphRecord> records = list.records(layout, line, lines_built_);
  bytes_ += list.bytes() - before;
  return records;
}

void GlyphCache::begin_frame() {
  ++frame_;
  spare_ = {};
  for (std::size_t position = 0; position < entries_.size();) {
    if (entries_[position].layout.expired()) {
      // The position stays, since the last entry has moved into it and is still to be looked at.
      erase_at(position, true);
    } else {
      ++position;
    }
  }
  if (entries_.size() > kMaxEntries || bytes_ > kMaxBytes) trim();
}

void GlyphCache::clear() {
  entries_.clear();
  positions_.clear();
  bytes_ = 0;
}

void GlyphCache::retire(GlyphList& list) {
  if (list.bytes() <= kMaxSpareBytes && list.bytes() > spare_.bytes()) spare_ = std::move(list);
}

void GlyphCache::erase_at(std::size_t position, bool keep_memory) {
  Entry& gone = entries_[position];
  // Must come before retire, which may move the list away and leave nothing to measure.
  bytes_ -= gone.list.bytes();
  if (keep_memory) retire(gone.list);
  positions_.erase(gone.key);
  // The last entry needs no move, and writing its position back would revive the key just erased.
  if (position + 1 != entries_.size()) {
    gone = std::move(entries_.back());
    positions_[gone.key] = static_cast<std::uint32_t>(position);
  }
  entries_.pop_back();
}

void GlyphCache::trim() {
  std::vector<std::pair<std::uint64_t, Key>> by_age;
  by_age.reserve(entries_.size());
  for (const Entry& entry : entries_) by_age.emplace_back(entry.last_frame, entry.key);
  std::ranges::stable_sort(by_age, {}, &std::pair<std::uint64_t, Key>::first);
  for (const auto& [age, key] : by_age) {
    if (bytes_ <= kTrimmedBytes && entries_.size() <= kTrimmedEntries) break;
    // Looked up by key each time, as every removal may move another entry.
    erase_at(positions_.at(key));
  }
}

}  // namespace weft::text
