#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "weft/text/atlas.h"
#include "weft/text/layout.h"

namespace weft::text {

/// Where one glyph of a layout was last found in the atlas.
struct GlyphRecord {
  /// The atlas epoch for which this holds; 0 for none.
  std::uint64_t epoch = 0;
  /// 0 wide for a glyph without coverage.
  AtlasGlyph placement;
  std::uint8_t phase_x = 0;
  std::uint8_t phase_y = 0;
};

/// The records of one layout. A line gets its own when it is first drawn.
class GlyphList {
 public:
  /// One for each glyph of the line, in logical order. They move when another line is added.
  std::span<GlyphRecord> records(const Layout& layout, std::size_t line,
                                 std::uint64_t& lines_built);
  void reset(std::size_t line_count);

  std::size_t size() const { return records_.size(); }
  /// Estimated, with the cache's own bookkeeping.
  std::size_t bytes() const;

 private:
  std::vector<std::optional<std::uint32_t>> line_starts_;
  std::vector<GlyphRecord> records_;
};

/// Keeps a glyph list for each text that is drawn frame after frame, which saves looking each of
/// its glyphs up in the atlas.
class GlyphCache {
 public:
  /// Beside the layout, what decides which bitmap a glyph takes.
  struct Look {
    std::uint64_t inks = 0;
    std::uint8_t smoothing = 0;
    float scale = 1;
  };

  /// Null while the text's scale is changing from frame to frame.
  GlyphList* list_for(const LayoutRef& layout, const Look& look);
  std::span<GlyphRecord> records(GlyphList& list, const Layout& layout, std::size_t line) {
    return list.records(layout, line, lines_built_);
  }

  /// Drops the lists of texts that are gone, and the least recently used when over budget.
  void begin_frame();
  void clear() { entries_.clear(); }

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const;
  std::uint64_t lines_built() const { return lines_built_; }

 private:
  struct Key {
    /// The entry's weak reference keeps this address from being reused.
    const Layout* layout = nullptr;
    std::uint64_t inks = 0;
    std::uint8_t smoothing = 0;

    bool operator==(const Key&) const = default;
  };

  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept;
  };

  struct Entry {
    std::weak_ptr<const Layout> layout;
    GlyphList list;
    float scale = 0;
    std::uint64_t last_frame = 0;
  };

  void retire(GlyphList& list);
  void trim(std::size_t bytes);

  std::unordered_map<Key, Entry, KeyHash> entries_;
  /// The largest list retired in this frame, whose memory serves the next new text.
  GlyphList spare_;
  std::uint64_t frame_ = 0;
  std::uint64_t lines_built_ = 0;
};

}  // namespace weft::text
