#include "weft/text/atlas.h"

#include <algorithm>
#include <utility>

#include "base/fatal.h"
#include "base/hash.h"

namespace weft::text {
namespace {

/// A page is half full, by area, at about this many texels.
constexpr std::uint64_t kWorkingSetPerPage = 2 << 20;

bool is_pinned(std::uint32_t pinned, std::size_t page) {
  return (pinned >> page & 1) != 0;
}

}  // namespace

std::size_t AtlasKeyHash::operator()(const GlyphKey& key) const noexcept {
  // The remaining fields seldom differ between two keys.
  return base::fx_hash(key.font, key.glyph << 16 | key.subpixel_x << 8 | key.subpixel_y, key.size,
                       key.dilation);
}

std::size_t AtlasKeyHash::operator()(const IconKey& key) const noexcept {
  return base::fx_hash(reinterpret_cast<std::uintptr_t>(key.icon), key.size);
}

bool Atlas::Shelf::make_room(std::uint32_t bitmap_width, std::uint32_t bitmap_height) {
  if (cursor_x + bitmap_width >= kAtlasSize) {
    cursor_x = 1;
    y += std::exchange(height, 0) + 1;
  }
  const bool fits = y + bitmap_height < kAtlasSize;
  full |= !fits;
  return fits;
}

Atlas::Atlas() {
  add_page();
}

std::optional<Atlas::RowRange> Atlas::take_dirty_rows(std::size_t page) {
  return std::exchange(pages_[page].dirty, std::nullopt);
}

bool Atlas::has_pending_uploads() const {
  return std::ranges::any_of(pages_, [](const Page& page) { return page.dirty.has_value(); });
}

void Atlas::invalidate() {
  for (Page& page : pages_) page.dirty = RowRange{0, kAtlasSize};
}

void Atlas::begin_frame(std::uint32_t pinned) {
  std::uint64_t working_set = 0;
  std::size_t full_pages = 0;
  for (const Page& page : pages_) {
    working_set += page.usage.area;
    full_pages += page.shelf.full;
  }
  const std::size_t target = std::min<std::size_t>(working_set / kWorkingSetPerPage + 2, kMaxPages);
  if (pages_.size() > target || full_pages >= target) shrink_to(target, pinned);

  for (std::size_t number = 0; number < pages_.size(); ++number) {
    Usage& usage = pages_[number].usage;
    usage = {.this_frame = is_pinned(pinned, number), .last_frame = usage.this_frame};
  }
}

void Atlas::shrink_to(std::size_t target, std::uint32_t pinned) {
  const auto recycled = oldest_page([&](std::size_t number) {
    return number < target && pages_[number].shelf.full && !is_pinned(pinned, number);
  });
  if (recycled) evict(*recycled);
  for (std::size_t number = target; number < pages_.size(); ++number) {
    if (!is_pinned(pinned, number) && !pages_[number].shelf.empty()) evict(number);
  }
  while (pages_.size() > target && !is_pinned(pinned, pages_.size() - 1)) pages_.pop_back();
}

std::optional<AtlasGlyph> Atlas::put(const Mask& mask) {
  if (std::min(mask.width, mask.height) == 0 ||
      std::max(mask.width, mask.height) > kMaxBitmapSide) {
    return std::nullopt;
  }
  base::require(mask.coverage.size() >= std::size_t{mask.width} * mask.height,
                "a mask must hold width * height bytes");
  std::optional<std::size_t> page = page_with_room(mask);
  if (!page) page = free_a_page();
  if (!page) return std::nullopt;
  return write(*page, mask);
}

std::optional<std::size_t> Atlas::page_with_room(const Mask& mask) {
  // A full page may still take a small bitmap, but is asked last.
  for (const bool even_if_full : {false, true}) {
    for (std::size_t number = 0; number < pages_.size(); ++number) {
      Shelf& shelf = pages_[number].shelf;
      if ((even_if_full || !shelf.full) && shelf.make_room(mask.width, mask.height)) return number;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> Atlas::free_a_page() {
  const auto idle_this_frame = [&](std::size_t number) {
    return !pages_[number].usage.this_frame && !pages_[number].shelf.empty();
  };
  auto victim = oldest_page([&](std::size_t number) {
    return idle_this_frame(number) && !pages_[number].usage.last_frame;
  });
  // A second page is cheaper than redrawing what the last frame showed.
  if (!victim && pages_.size() > 1) victim = oldest_page(idle_this_frame);
  if (victim) {
    evict(*victim);
    return victim;
  }
  if (pages_.size() == kMaxPages) return std::nullopt;
  add_page();
  return pages_.size() - 1;
}

template <typename Predicate>
std::optional<std::size_t> Atlas::oldest_page(Predicate qualifies) const {
  std::optional<std::size_t> oldest;
  for (std::size_t number = 0; number < pages_.size(); ++number) {
    if (qualifies(number) && (!oldest || pages_[number].stamp < pages_[*oldest].stamp)) {
      oldest = number;
    }
  }
  return oldest;
}

AtlasGlyph Atlas::write(std::size_t page_number, const Mask& mask) {
  Page& page = pages_[page_number];
  const std::uint32_t x = page.shelf.cursor_x;
  const std::uint32_t y = page.shelf.y;
  page.shelf.cursor_x += mask.width + 1;
  page.shelf.height = std::max(page.shelf.height, mask.height);

  // A recycled page keeps its old texels, so each bitmap clears its own border.
  const RowRange rows{y - 1, y + mask.height + 1};
  for (std::size_t row = rows.first; row < rows.end; ++row) {
    std::fill_n(&page.pixels[row * kAtlasSize + x - 1], mask.width + 2, 0);
  }
  for (std::size_t row = 0; row < mask.height; ++row) {
    std::copy_n(&mask.coverage[row * mask.width], mask.width,
                &page.pixels[(y + row) * kAtlasSize + x]);
  }
  const RowRange before = page.dirty.value_or(rows);
  page.dirty = RowRange{std::min(before.first, rows.first), std::max(before.end, rows.end)};

  const auto narrow = [](std::size_t value) { return static_cast<std::uint16_t>(value); };
  const AtlasGlyph placed{narrow(x), narrow(y), narrow(mask.width), narrow(mask.height),
                          mask.left, mask.top,  narrow(page_number)};
  ++placements_;
  mark_used(placed);
  return placed;
}

void Atlas::add_page() {
  // A block this large comes straight from the system, already zero: calloc need not write it.
  auto* bytes = static_cast<std::uint8_t*>(std::calloc(kPageBytes, 1));
  base::require(bytes != nullptr, "out of memory for a glyph atlas page");
  pages_.push_back({std::unique_ptr<std::uint8_t[], Free>(bytes), ++epoch_});
}

void Atlas::evict(std::size_t page_number) {
  // Records of blank glyphs go too, or they would pile up while text animates through sizes.
  const auto goes = [&](const auto& entry) {
    return !entry.second || entry.second->page == page_number;
  };
  std::erase_if(glyphs_, goes);
  std::erase_if(icons_, goes);
  ++evictions_;
  Page& page = pages_[page_number];
  page = {std::move(page.pixels), ++epoch_};
}

}  // namespace weft::text
