/*
 * Places glyph and icon bitmaps in a small set of pages and chooses which page gives way when room
 * runs out. `begin_frame` sizes the set from the usage recorded so far, then rolls that usage
 * over; during the frame, `put` looks for room, recycles an idle page or adds one. Evicting a page
 * also erases the placements that point at it from both maps, so a lookup there cannot lead to
 * reused texels.
 */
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

// Packs glyph and phases into one word: glyph 5 with phases 15 and 1 gives 331521. Fields left out
// only cause collisions, which key equality settles.
std::size_t AtlasKeyHash::operator()(const GlyphKey& key) const noexcept {
  // The remaining fields seldom differ between two keys.
  return base::fx_hash(key.font, key.glyph << 16 | key.subpixel_x << 8 | key.subpixel_y, key.size,
                       key.dilation);
}

std::size_t AtlasKeyHash::operator()(const IconKey& key) const noexcept {
  return base::fx_hash(reinterpret_cast<std::uintptr_t>(key.icon), key.size);
}

Atlas::Atlas() : AtlasPages(1, 1) {
  add_page();
}

void Atlas::begin_frame(std::uint32_t pinned) {
  std::uint64_t working_set = 0;
  std::size_t full_pages = 0;
  for (std::size_t number = 0; number < page_count(); ++number) {
    working_set += usage(number).area;
    full_pages += is_full(number);
  }
  // Two pages of slack on top of the working set: 5 << 20 texels in use give 2 + 2 = 4 pages.
  const std::size_t target = std::min<std::size_t>(working_set / kWorkingSetPerPage + 2, kMaxPages);
  // Full pages that reach the target also lead here, so that one can be recycled even when no page
  // is surplus.
  if (page_count() > target || full_pages >= target) shrink_to(target, pinned);

  // Rolled only now, because the sums above read the usage before it moves on.
  for (std::size_t number = 0; number < page_count(); ++number)
    roll_usage(number, is_pinned(pinned, number));
}

void Atlas::shrink_to(std::size_t target, std::uint32_t pinned) {
  const auto recycled = oldest_page([&](std::size_t number) {
    return number < target && is_full(number) && !is_pinned(pinned, number);
  });
  if (recycled) evict(*recycled);
  for (std::size_t number = target; number < page_count(); ++number) {
    if (!is_pinned(pinned, number) && !shelves_empty(number)) evict(number);
  }
  // Only a trailing run can be dropped, since placements store page numbers. With a target of 2,
  // five pages and page 3 pinned, pages 2 and 4 are emptied but only page 4 is dropped.
  std::size_t kept = page_count();
  while (kept > target && !is_pinned(pinned, kept - 1)) --kept;
  drop_pages_from(kept);
}

std::optional<AtlasGlyph> Atlas::put(const Mask& mask) {
  if (std::min(mask.width, mask.height) == 0 ||
      std::max(mask.width, mask.height) > kMaxBitmapSide) {
    return std::nullopt;
  }
  base::require(mask.coverage.size() >= std::size_t{mask.width} * mask.height,
                "a mask must hold width * height bytes");
  if (const auto found = page_with_room(mask)) return write(found->first, found->second, mask);
  const std::optional<std::size_t> page = free_a_page();
  if (!page) return std::nullopt;
  // An empty page has room for any bitmap that is not too large.
  return write(*page, make_room(*page, mask.width, mask.height).value(), mask);
}

std::optional<std::pair<std::size_t, Atlas::Room>> Atlas::page_with_room(const Mask& mask) {
  // A full page may still take a small bitmap, but is asked last.
  for (const bool even_if_full : {false, true}) {
    for (std::size_t number = 0; number < page_count(); ++number) {
      if (!even_if_full && is_full(number)) continue;
      if (const auto room = make_room(number, mask.width, mask.height))
        return std::pair(number, *room);
    }
  }
  return std::nullopt;
}

// Prefers the oldest page unused in both this frame and the last, then, when there are several
// pages, one unused in this frame alone. Failing that it adds a page, up to the limit. A page
// already drawn from in this frame is never chosen.
std::optional<std::size_t> Atlas::free_a_page() {
  const auto idle_this_frame = [&](std::size_t number) {
    return !usage(number).this_frame && !shelves_empty(number);
  };
  auto victim = oldest_page(
      [&](std::size_t number) { return idle_this_frame(number) && !usage(number).last_frame; });
  // A second page is cheaper than redrawing what the last frame showed.
  if (!victim && page_count() > 1) victim = oldest_page(idle_this_frame);
  if (victim) {
    evict(*victim);
    return victim;
  }
  if (page_count() == kMaxPages) return std::nullopt;
  add_page();
  return page_count() - 1;
}

template <typename Predicate>
std::optional<std::size_t> Atlas::oldest_page(Predicate qualifies) const {
  std::optional<std::size_t> oldest;
  for (std::size_t number = 0; number < page_count(); ++number) {
    if (qualifies(number) && (!oldest || stamp(number) < stamp(*oldest))) oldest = number;
  }
  return oldest;
}

AtlasGlyph Atlas::write(std::size_t page_number, Room room, const Mask& mask) {
  AtlasPages::write(page_number, room, mask.width, mask.height, mask.coverage);
  // The values fit 16 bits: positions and sizes stay within 2048, and page numbers below 8.
  const auto narrow = [](std::size_t value) { return static_cast<std::uint16_t>(value); };
  const AtlasGlyph placed{narrow(room.x), narrow(room.y), narrow(mask.width), narrow(mask.height),
                          mask.left,      mask.top,       narrow(page_number)};
  ++placements_;
  // Counts the new bitmap as a use, so a later `put` in the same frame cannot evict its page.
  mark_used(placed);
  return placed;
}

void Atlas::add_page() {
  AtlasPages::add_page({kAtlasSize, kAtlasSize});
}

void Atlas::evict(std::size_t page_number) {
  // Records of blank glyphs go too, or they would pile up while text animates through sizes.
  const auto goes = [&](const auto& entry) {
    return !entry.second || entry.second->page == page_number;
  };
  std::erase_if(glyphs_, goes);
  std::erase_if(icons_, goes);
  ++evictions_;
  recycle(page_number);
}

}  // namespace weft::text
