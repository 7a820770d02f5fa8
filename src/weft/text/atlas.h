#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "weft/core/icon.h"
#include "weft/display/atlas_pages.h"
#include "weft/text/shaped_text.h"

namespace weft::text {

/// The side of an atlas page, in texels.
inline constexpr std::uint32_t kAtlasSize = 2048;

/// One drawable glyph or icon, in device pixels.
struct GlyphQuad {
  float x = 0;
  float y = 0;
  float w = 0;
  float h = 0;
  /// Its top-left texel: the column, and page * `kAtlasSize` + row. Both 0 for a colour glyph.
  float u = 0;
  float v = 0;
  /// Where the text of the glyph's cluster starts.
  std::uint32_t byte = 0;
  /// For a colour glyph, what to pass to `TextSystem::color_image`; else 0.
  std::uint32_t image = 0;
  Ink ink = 0;

  bool operator==(const GlyphQuad&) const = default;
};

/// A bitmap's place in the atlas, with its bearing from the pen: rightwards and upwards.
struct AtlasGlyph {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t w = 0;
  std::uint16_t h = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::uint16_t page = 0;
};

/// The identity of one rasterisation of a glyph.
struct GlyphKey {
  /// Stands for the file, the face in it and the variation coordinates.
  std::uint64_t font = 0;
  std::uint32_t glyph = 0;
  float size = 0;
  float dilation = 0;
  /// The phase, in sixtieths of a pixel across and quarters down.
  std::uint8_t subpixel_x = 0;
  std::uint8_t subpixel_y = 0;
  std::uint8_t smoothing = 0;
  /// Synthetic slant, in degrees.
  std::uint8_t skew = 0;

  bool operator==(const GlyphKey&) const = default;
};

struct IconKey {
  const Icon* icon = nullptr;
  std::uint32_t size = 0;

  bool operator==(const IconKey&) const = default;
};

struct AtlasKeyHash {
  std::size_t operator()(const GlyphKey& key) const noexcept;
  std::size_t operator()(const IconKey& key) const noexcept;
};

/// Coverage bytes, row after row from the top, with the bearing of `AtlasGlyph`.
struct Mask {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::vector<std::uint8_t> coverage{};
};

/// Glyph and icon coverage, packed on shelves in up to eight pages of `kAtlasSize` rows of
/// `kAtlasSize` coverage bytes, at least one. Pages are recycled whole, and never while the current
/// frame draws from them. The renderer reads it as the pages it is.
class Atlas : public display::AtlasPages {
 public:
  static constexpr std::size_t kMaxPages = 8;
  /// Every bitmap keeps a border of empty texels.
  static constexpr std::uint32_t kMaxBitmapSide = kAtlasSize - 2;

  /// An absent placement records that there is nothing to draw.
  template <typename Key>
  using Placements = std::unordered_map<Key, std::optional<AtlasGlyph>, AtlasKeyHash>;

  Atlas();

  // What glyph emission uses.

  /// Shrinks the atlas to what the last frame needed. A page whose bit is set in `pinned` is kept,
  /// because instances built earlier still sample it.
  void begin_frame(std::uint32_t pinned);
  /// Nothing when the mask is empty or too large, or when this frame draws from all eight pages.
  std::optional<AtlasGlyph> put(const Mask& mask);
  /// To be called for every use of a placement that an earlier `put` returned.
  void mark_used(const AtlasGlyph& glyph) {
    Usage& page = usage(glyph.page);
    page.this_frame = true;
    page.area += std::uint64_t{glyph.w} * glyph.h;
  }
  /// Placements kept outside the atlas's own maps hold only while this stays the same.
  using AtlasPages::epoch;
  Placements<GlyphKey>& glyphs() { return glyphs_; }
  Placements<IconKey>& icons() { return icons_; }

  std::uint64_t evictions() const { return evictions_; }
  std::uint64_t placements() const { return placements_; }

 private:
  std::optional<std::pair<std::size_t, Room>> page_with_room(const Mask& mask);
  std::optional<std::size_t> free_a_page();
  template <typename Predicate>
  std::optional<std::size_t> oldest_page(Predicate qualifies) const;
  AtlasGlyph write(std::size_t page_number, Room room, const Mask& mask);
  void shrink_to(std::size_t target, std::uint32_t pinned);
  void add_page();
  void evict(std::size_t page_number);

  Placements<GlyphKey> glyphs_;
  Placements<IconKey> icons_;
  std::uint64_t evictions_ = 0;
  std::uint64_t placements_ = 0;
};

}  // namespace weft::text
