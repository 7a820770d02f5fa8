/*
 * Packs bitmaps onto texel pages and tracks which rows still have to be uploaded. `make_room`
 * reserves a place, `write` copies the texels there and widens the page's dirty range, and
 * `take_dirty_rows` hands that range over and resets it. `use_page` and `recycle` each stamp the
 * page with a new epoch, so a larger stamp means a later start.
 */
#include "weft/display/atlas_pages.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"

namespace weft::display {

AtlasPages::RowRange AtlasPages::RowRange::united(RowRange other) const {
  return {std::min(first, other.first), std::max(end, other.end)};
}

std::span<const std::uint8_t> AtlasPages::pixels(std::size_t page) const {
  const Page& of = pages_[page];
  if (!of.pixels) return {};
  return {of.pixels.get(), page_bytes(of.size)};
}

std::optional<AtlasPages::RowRange> AtlasPages::take_dirty_rows(std::size_t page) {
  return std::exchange(pages_[page].dirty, std::nullopt);
}

// A shelf opened for a placement that then failed may start at the very bottom, where adding the
// gap would pass the last row; hence the cap.
std::uint32_t AtlasPages::rows_in_use(std::size_t page) const {
  const Page& of = pages_[page];
  return std::min(of.size.height, of.shelf.y + of.shelf.height + gap_);
}

bool AtlasPages::has_pending_uploads() const {
  return std::ranges::any_of(pages_, [](const Page& page) { return page.dirty.has_value(); });
}

void AtlasPages::invalidate() {
  for (Page& page : pages_) {
    if (page.pixels) page.dirty = RowRange{0, page.size.height};
  }
}

std::size_t AtlasPages::add_page(PixelSize size) {
  pages_.emplace_back();
  use_page(pages_.size() - 1, size);
  return pages_.size() - 1;
}

void AtlasPages::use_page(std::size_t page, PixelSize size) {
  // A block this large comes straight from the system, already zero: calloc need not write it.
  auto* bytes = static_cast<std::uint8_t*>(std::calloc(page_bytes(size), 1));
  base::require(bytes != nullptr, "out of memory for an atlas page");
  pages_[page] = {.size = size,
                  .pixels = std::unique_ptr<std::uint8_t[], Free>(bytes),
                  .shelf = first_shelf(),
                  .stamp = ++epoch_};
}

void AtlasPages::release_page(std::size_t page) {
  pages_[page] = {};
}

std::optional<AtlasPages::Room> AtlasPages::make_room(std::size_t page, std::uint32_t width,
                                                      std::uint32_t height) {
  Page& of = pages_[page];
  // Summed in 64 bits so that a huge size cannot wrap around and seem to fit. A bitmap too large
  // even for an empty page leaves the shelf untouched and does not mark the page full.
  if (std::uint64_t{width} + 2 * gap_ > of.size.width ||
      std::uint64_t{height} + 2 * gap_ > of.size.height) {
    return std::nullopt;
  }
  Shelf& shelf = of.shelf;
  // With a gap of 1 on a page 64 wide, 30×10 bitmaps go to (1, 1) and (32, 1). A third would need
  // 63 + 30 + 1 = 94 columns, so it opens a shelf at y = 1 + 10 + 1 = 12.
  if (shelf.cursor_x + width + gap_ > of.size.width) {
    shelf.cursor_x = gap_;
    shelf.y += std::exchange(shelf.height, 0) + gap_;
  }
  const bool fits = shelf.y + height + gap_ <= of.size.height;
  // Stays set until the shelves are reset, even if a smaller bitmap fits later.
  shelf.full |= !fits;
  if (!fits) return std::nullopt;
  const Room room{shelf.cursor_x, shelf.y};
  shelf.cursor_x += width + gap_;
  shelf.height = std::max(shelf.height, height);
  return room;
}

void AtlasPages::write(std::size_t page, Room at, std::uint32_t width, std::uint32_t height,
                       std::span<const std::uint8_t> texels) {
  Page& of = pages_[page];
  const std::size_t row_bytes = std::size_t{texel_bytes_} * of.size.width;
  const std::size_t bitmap_row = std::size_t{texel_bytes_} * width;
  base::require(texels.size() >= bitmap_row * height, "an atlas write needs all its texels");
  // `at` must come from `make_room`, which keeps it a gap away from the top and left; otherwise
  // these subtractions would wrap.
  const RowRange rows{at.y - gap_, at.y + height + gap_};
  if (gap_ > 0) {
    const std::size_t cleared = std::size_t{texel_bytes_} * (width + 2 * gap_);
    for (std::size_t row = rows.first; row < rows.end; ++row)
      std::fill_n(&of.pixels[row * row_bytes + texel_bytes_ * (at.x - gap_)], cleared, 0);
  }
  for (std::size_t row = 0; row < height; ++row) {
    std::copy_n(&texels[row * bitmap_row], bitmap_row,
                &of.pixels[(at.y + row) * row_bytes + std::size_t{texel_bytes_} * at.x]);
  }
  mark_dirty(of, rows);
}

void AtlasPages::mark_dirty(Page& page, RowRange rows) {
  page.dirty = page.dirty ? page.dirty->united(rows) : rows;
}

void AtlasPages::empty_shelves(std::size_t page) {
  pages_[page].shelf = first_shelf();
}

void AtlasPages::recycle(std::size_t page) {
  Page& of = pages_[page];
  // The new page takes over the old pixels before it is assigned, so they survive; usage and dirty
  // rows fall back to their defaults.
  of = {.size = of.size, .pixels = std::move(of.pixels), .shelf = first_shelf(), .stamp = ++epoch_};
}

bool AtlasPages::shelves_empty(std::size_t page) const {
  const Shelf& shelf = pages_[page].shelf;
  // `<=` lets a page that is not in use, whose shelf is all zero, count as empty too.
  return shelf.cursor_x <= gap_ && shelf.y <= gap_ && shelf.height == 0;
}

void AtlasPages::roll_usage(std::size_t page, bool pinned) {
  Usage& usage = pages_[page].usage;
  usage = {.this_frame = pinned, .last_frame = usage.this_frame};
}

}  // namespace weft::display
