#include "weft/display/image_atlas.h"

#include <algorithm>
#include <utility>

namespace weft::display {
namespace {

using std::size_t;
using std::uint32_t;

constexpr size_t texel_bytes = 4;

bool fits_a_shared_page(PixelSize image) {
  return image.width <= ImageAtlas::page_side && image.height <= ImageAtlas::page_side;
}

size_t smallest_level_covering(const Pixels::Frame& frame, Size drawn) {
  const auto covers = [&](const Pixels::Mip& level) {
    return level.width >= std::min<double>(drawn.width, frame.width) &&
           level.height >= std::min<double>(drawn.height, frame.height);
  };
  size_t level = 0;
  while (level + 1 < frame.levels.size() && covers(frame.levels[level + 1])) ++level;
  return level;
}

}  // namespace

ImageAtlas::Page ImageAtlas::Page::for_image(PixelSize image) {
  const PixelSize size = fits_a_shared_page(image) ? PixelSize{page_side, page_side} : image;
  return {.size = size,
          .pixels = std::vector<std::uint8_t>(texel_bytes * size.width * size.height)};
}

std::optional<Placement> ImageAtlas::Page::make_room(PixelSize image) {
  if (image.width > size.width || image.height > size.height) return std::nullopt;
  if (shelf.cursor_x + image.width > size.width) shelf = {.y = shelf.y + shelf.height};
  if (shelf.y + image.height > size.height) return std::nullopt;

  const Placement room{
      .x = shelf.cursor_x, .y = shelf.y, .width = image.width, .height = image.height};
  shelf.cursor_x += image.width;
  shelf.height = std::max(shelf.height, image.height);
  return room;
}

void ImageAtlas::Page::write(const Placement& at, std::span<const std::uint8_t> rgba) {
  const size_t row_bytes = texel_bytes * at.width;
  for (size_t row = 0; row < at.height; ++row) {
    std::ranges::copy(rgba.subspan(row * row_bytes, row_bytes),
                      pixels.data() + texel_bytes * ((at.y + row) * size.width + at.x));
  }
  const RowRange before = dirty.value_or(RowRange{at.y, at.y});
  dirty = RowRange{std::min(before.first, at.y), std::max(before.end, at.y + at.height)};
}

std::optional<Placement> ImageAtlas::place(const Pixels& image, Size drawn_size) {
  const Pixels::Locked frame = image.lock();
  if (std::min(frame->width, frame->height) == 0 ||
      std::max(frame->width, frame->height) > max_image_side) {
    return std::nullopt;
  }

  const Key key{image.id(), smallest_level_covering(*frame, drawn_size)};
  const Pixels::Mip* level = frame->levels.empty() ? nullptr : &frame->levels[key.level];
  const PixelSize size =
      level ? PixelSize{level->width, level->height} : PixelSize{frame->width, frame->height};

  auto found = slots_.find(key);
  if (found == slots_.end() ||
      PixelSize{found->second.placement.width, found->second.placement.height} != size) {
    const Placement room = find_room(size);
    found = slots_.insert_or_assign(key, Slot{room}).first;
  }

  Slot& slot = found->second;
  Page& page = pages_[slot.placement.page];
  page.used_this_frame = true;
  if (std::exchange(slot.generation, frame->generation) != frame->generation) {
    slot.placement.premultiplied = level != nullptr;
    page.write(slot.placement, level ? level->rgba : frame->rgba);
  }
  return slot.placement;
}

Placement ImageAtlas::find_room(PixelSize image) {
  const auto room_on = [&](uint32_t index) {
    std::optional<Placement> room = pages_[index].make_room(image);
    if (room) room->page = index;
    return room;
  };
  for (uint32_t index = 0; index < pages_.size(); ++index) {
    if (pages_[index].pixels.empty()) pages_[index] = Page::for_image(image);
    if (const auto room = room_on(index)) return *room;
  }
  return room_on(fresh_page(image)).value();
}

/// Empties a shared page that has been idle for two frames, or else adds a page.
uint32_t ImageAtlas::fresh_page(PixelSize image) {
  for (uint32_t index = 0; fits_a_shared_page(image) && index < pages_.size(); ++index) {
    Page& page = pages_[index];
    if (page.is_dedicated() || page.used_last_frame || page.used_this_frame) continue;
    std::erase_if(slots_, [&](const auto& entry) { return entry.second.placement.page == index; });
    page.shelf = {};
    return index;
  }
  pages_.push_back(Page::for_image(image));
  return static_cast<uint32_t>(pages_.size() - 1);
}

bool ImageAtlas::has_pending_uploads() const {
  return std::ranges::any_of(pages_, [](const Page& page) { return page.dirty.has_value(); });
}

void ImageAtlas::end_frame() {
  // The first shared page is kept, so that images that come and go are not copied again each time.
  const auto keeps_slots = [&](size_t index) {
    return pages_[index].used_this_frame || (index == 0 && !pages_[0].is_dedicated());
  };
  std::erase_if(slots_,
                [&](const auto& entry) { return !keeps_slots(entry.second.placement.page); });

  size_t pages_needed = 0;
  for (size_t index = 0; index < pages_.size(); ++index) {
    Page& page = pages_[index];
    page.used_last_frame = std::exchange(page.used_this_frame, false);
    if (std::ranges::any_of(
            slots_, [&](const auto& entry) { return entry.second.placement.page == index; })) {
      pages_needed = index + 1;
    } else if (page.is_dedicated()) {
      page = {};
    } else {
      page.shelf = {};
      page.dirty.reset();
    }
  }
  pages_.resize(pages_needed);
}

std::optional<ImageAtlas::RowRange> ImageAtlas::take_dirty_rows(size_t page) {
  return std::exchange(pages_[page].dirty, std::nullopt);
}

}  // namespace weft::display
