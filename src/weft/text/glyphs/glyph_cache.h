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
  bool built(std::size_t line) const { return line_starts_[line].has_value(); }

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

  /// Null while the text's scale is changing from frame to frame. It holds until the next call.
  GlyphList* list_for(const LayoutRef& layout, const Look& look);
  std::span<GlyphRecord> records(GlyphList& list, const Layout& layout, std::size_t line) {
    return list.built(line) ? list.records(layout, line, lines_built_)
                            : build_records(list, layout, line);
  }

  /// Drops the lists of texts that are gone, and the least recently used when over budget.
  void begin_frame();
  void clear();

  std::size_t size() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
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
    Key key;
    std::weak_ptr<const Layout> layout;
    GlyphList list;
    float scale = 0;
    std::uint64_t last_frame = 0;
  };

  std::span<GlyphRecord> build_records(GlyphList& list, const Layout& layout, std::size_t line);
  void retire(GlyphList& list);
  /// Moves the last entry into the gap. A list whose memory is kept may serve the next new text.
  void erase_at(std::size_t position, bool keep_memory = false);
  void trim();

  /// Side by side, since every frame looks at each of them to see whether its text is gone.
  std::vector<Entry> entries_;
  std::unordered_map<Key, std::uint32_t, KeyHash> positions_;
  /// The sum of the lists' bytes.
  std::size_t bytes_ = 0;
  /// The largest list retired in this frame, whose memory serves the next new text.
  GlyphList spare_;
  std::uint64_t frame_ = 0;
  std::uint64_t lines_built_ = 0;
};

}  // namespace weft::text
