/*
 * Keeps copies of images in atlas pages and tells callers where each one lies. place() chooses a
 * level of the image, looks for its slot by image id and level, finds room if there is none of the
 * right size, and writes pixels only when the generation has changed. end_frame() then drops the
 * slots on pages that went unused and empties, releases or drops pages left without any. Slots and
 * shelves must go together: a slot that outlived its page's shelves would point at texels given to
 * another image.
 */
#include "weft/display/image_atlas.h"

#include <algorithm>
#include <utility>

namespace weft::display {
namespace {

using std::size_t;
using std::uint32_t;

bool fits_a_shared_page(PixelSize image) {
  return image.width <= ImageAtlas::page_side && image.height <= ImageAtlas::page_side;
}

// Steps down while the next level still covers the drawn size, which counts only up to the frame's
// own. With levels of 400, 200, 100 and 50 a side, drawing at 90 gives index 2. A frame without
// levels gives 0.
size_t smallest_level_covering(const Pixels::Frame& frame, Size drawn) {
  const auto covers = [&](const Pixels::Mip& level) {
    return level.width >= std::min<double>(drawn.width, frame.width) &&
           level.height >= std::min<double>(drawn.height, frame.height);
  };
  size_t level = 0;
  while (level + 1 < frame.levels.size() && covers(frame.levels[level + 1])) ++level;
  return level;
}

/// A shared page, or one of the image's own size.
PixelSize page_for(PixelSize image) {
  return fits_a_shared_page(image) ? PixelSize{ImageAtlas::page_side, ImageAtlas::page_side}
                                   : image;
}

}  // namespace

bool ImageAtlas::is_dedicated(std::size_t page) const {
  return !fits_a_shared_page(page_size(page));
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
    // The new slot starts at generation 0, so the pixels are copied below. When it replaces a slot
    // of another size, the old area stays taken until its page is emptied.
    const Placement room = find_room(size);
    found = slots_.insert_or_assign(key, Slot{room}).first;
  }

  Slot& slot = found->second;
  const Placement& at = slot.placement;
  // Marks the page before any other image is placed, so that fresh_page() won't empty it later in
  // this frame.
  usage(at.page).this_frame = true;
  // Stores the new generation and compares the old one in one step. A level's pixels count as
  // premultiplied, the frame's own do not, so the flag changes along with the copy.
  if (std::exchange(slot.generation, frame->generation) != frame->generation) {
    slot.placement.premultiplied = level != nullptr;
    write(at.page, {at.x, at.y}, at.width, at.height, level ? level->rgba : frame->rgba);
  }
  return slot.placement;
}

std::optional<Placement> ImageAtlas::room_on(std::uint32_t page, PixelSize image) {
  const auto room = make_room(page, image.width, image.height);
  if (!room) return std::nullopt;
  return Placement{
      .page = page, .x = room->x, .y = room->y, .width = image.width, .height = image.height};
}

Placement ImageAtlas::find_room(PixelSize image) {
  for (uint32_t index = 0; index < page_count(); ++index) {
    if (!in_use(index)) use_page(index, page_for(image));
    if (const auto room = room_on(index, image)) return *room;
  }
  // A fresh page is empty and at least as large as the image; value() would throw if it still had
  // no room.
  return room_on(fresh_page(image), image).value();
}

/// Empties a shared page that has been idle for two frames, or else adds a page.
uint32_t ImageAtlas::fresh_page(PixelSize image) {
  for (uint32_t index = 0; fits_a_shared_page(image) && index < page_count(); ++index) {
    if (is_dedicated(index) || usage(index).last_frame || usage(index).this_frame) continue;
    // The slots must go before the shelves are emptied, or they would lead to texels that the next
    // image overwrites.
    std::erase_if(slots_, [&](const auto& entry) { return entry.second.placement.page == index; });
    empty_shelves(index);
    return index;
  }
  return static_cast<uint32_t>(add_page(page_for(image)));
}

void ImageAtlas::end_frame() {
  // The first shared page is kept, so that images that come and go are not copied again each time.
  const auto keeps_slots = [&](size_t index) {
    return usage(index).this_frame || (index == 0 && !is_dedicated(0));
  };
  std::erase_if(slots_,
                [&](const auto& entry) { return !keeps_slots(entry.second.placement.page); });

  size_t pages_needed = 0;
  for (size_t index = 0; index < page_count(); ++index) {
    // Comes after the slots are dropped, since that choice reads this frame's usage.
    roll_usage(index);
    if (std::ranges::any_of(
            slots_, [&](const auto& entry) { return entry.second.placement.page == index; })) {
      // Ends one past the last page that holds a slot, so placements keep their page numbers. With
      // slots on pages 0 and 3 it is 4, and the empty pages between them stay in the list.
      pages_needed = index + 1;
    } else if (is_dedicated(index)) {
      release_page(index);
    } else {
      empty_shelves(index);
      forget_writes(index);
    }
  }
  drop_pages_from(pages_needed);
}

}  // namespace weft::display
