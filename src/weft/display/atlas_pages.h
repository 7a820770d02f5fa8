#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "weft/core/pixels.h"

namespace weft::display {

/// The pages of an atlas: texels packed on shelves, the rows written since the renderer last
/// uploaded them, and when each page was used. The glyph atlas and the image atlas are each one,
/// with their own policy on top for what goes where and which page to recycle; the renderer reads
/// any atlas through the public half alone.
class AtlasPages {
 public:
  /// Rows `first` up to but excluding `end`.
  struct RowRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;

    RowRange united(RowRange other) const;
    bool operator==(const RowRange&) const = default;
  };

  /// The top-left texel of a placement.
  struct Room {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
  };

  // What the renderer uses.

  /// Pages come and go at the end only.
  std::size_t page_count() const { return pages_.size(); }
  PixelSize page_size(std::size_t page) const { return pages_[page].size; }
  std::uint32_t texel_bytes() const { return texel_bytes_; }
  /// Row after row from the top; empty for a page that is not in use.
  std::span<const std::uint8_t> pixels(std::size_t page) const;
  /// The rows written since the last call, which the caller must now upload.
  std::optional<RowRange> take_dirty_rows(std::size_t page);
  /// The rows from the top that the page's shelves have reached; nothing is drawn from the rest.
  std::uint32_t rows_in_use(std::size_t page) const;
  bool has_pending_uploads() const;
  /// Marks every row of every page in use dirty. Placements stay valid.
  void invalidate();

 protected:
  struct Usage {
    /// The texels drawn from the page this frame.
    std::uint64_t area = 0;
    bool this_frame = false;
    bool last_frame = false;
  };

  /// Each placement keeps `gap` empty texels to every side, from other placements and from the
  /// page's edges.
  AtlasPages(std::uint32_t texel_bytes, std::uint32_t gap) : texel_bytes_(texel_bytes), gap_(gap) {}

  /// A page in use at the end, all zero.
  std::size_t add_page(PixelSize size);
  /// Gives a page that is not in use the pixels of a new one.
  void use_page(std::size_t page, PixelSize size);
  /// Gives up its pixels; the page stays in the list, not in use.
  void release_page(std::size_t page);
  void drop_pages_from(std::size_t count) { pages_.resize(count); }
  bool in_use(std::size_t page) const { return pages_[page].pixels != nullptr; }

  /// Finds room for a bitmap on the page's shelves, opening a new shelf when the current one is
  /// full across, and takes it. Nothing when the page has no more room; it counts as full then.
  std::optional<Room> make_room(std::size_t page, std::uint32_t width, std::uint32_t height);
  /// Copies `width` × `height` texels, row after row, to where `make_room` said, clearing the gap
  /// around them, since a recycled page keeps its old texels, and marks the rows dirty.
  void write(std::size_t page, Room at, std::uint32_t width, std::uint32_t height,
             std::span<const std::uint8_t> texels);

  /// Empties its shelves, so that what is placed next overwrites what was there.
  void empty_shelves(std::size_t page);
  /// Drops the rows written since the last upload, which nothing will draw.
  void forget_writes(std::size_t page) { pages_[page].dirty.reset(); }
  /// Starts the page over, as a new one would, on the pixels it has.
  void recycle(std::size_t page);

  bool shelves_empty(std::size_t page) const;
  /// A placement has failed on it since it was last emptied.
  bool is_full(std::size_t page) const { return pages_[page].shelf.full; }
  /// The epoch of its making or last recycling.
  std::uint64_t stamp(std::size_t page) const { return pages_[page].stamp; }
  /// Rises each time a page is made or recycled.
  std::uint64_t epoch() const { return epoch_; }

  Usage& usage(std::size_t page) { return pages_[page].usage; }
  const Usage& usage(std::size_t page) const { return pages_[page].usage; }
  /// Starts the next frame's count: the last frame's use is remembered, and a page that is
  /// `pinned` counts as used already.
  void roll_usage(std::size_t page, bool pinned = false);

 private:
  struct Free {
    void operator()(std::uint8_t* bytes) const { std::free(bytes); }
  };

  struct Shelf {
    std::uint32_t cursor_x = 0;
    std::uint32_t y = 0;
    std::uint32_t height = 0;
    bool full = false;
  };

  struct Page {
    PixelSize size;
    /// Zero until written, and taken from the system only as the shelves reach it; null for a page
    /// that is not in use.
    std::unique_ptr<std::uint8_t[], Free> pixels;
    Shelf shelf;
    Usage usage;
    std::optional<RowRange> dirty;
    std::uint64_t stamp = 0;
  };

  Shelf first_shelf() const { return {.cursor_x = gap_, .y = gap_}; }
  std::size_t page_bytes(PixelSize size) const {
    return std::size_t{texel_bytes_} * size.width * size.height;
  }
  void mark_dirty(Page& page, RowRange rows);

  std::uint32_t texel_bytes_;
  std::uint32_t gap_;
  std::vector<Page> pages_;
  std::uint64_t epoch_ = 0;
};

}  // namespace weft::display
