#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/pixels.h"

namespace weft::display {

/// Where an image lies in the atlas, in texels.
struct Placement {
  std::uint32_t page = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool premultiplied = false;

  Rect texels() const {
    return {static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
            static_cast<float>(height)};
  }
  bool operator==(const Placement&) const = default;
};

/// The images that a window draws, packed on shelves into RGBA pages for the renderer to upload.
/// An image too large for a page gets one of its own. Eviction goes by whole pages.
class ImageAtlas {
 public:
  static constexpr std::uint32_t page_side = 1024;
  static constexpr std::uint32_t max_image_side = 8192;

  /// Rows `first` up to but excluding `end`.
  struct RowRange {
    std::uint32_t first = 0;
    std::uint32_t end = 0;

    bool operator==(const RowRange&) const = default;
  };

  /// Finds room for the smallest level of the image that covers `drawn_size`, and copies its pixels
  /// in when they have changed. Nothing for an image that is empty or too large.
  std::optional<Placement> place(const Pixels& image, Size drawn_size);
  /// Forgets the images on pages that nothing was placed on since the last call.
  void end_frame();

  std::size_t page_count() const { return pages_.size(); }
  PixelSize page_size(std::size_t page) const { return pages_[page].size; }
  /// Empty for a page that is not in use.
  std::span<const std::uint8_t> pixels(std::size_t page) const { return pages_[page].pixels; }
  /// The rows written since the last call, which the caller must now upload.
  std::optional<RowRange> take_dirty_rows(std::size_t page);
  bool has_pending_uploads() const;

 private:
  struct Shelf {
    std::uint32_t cursor_x = 0;
    std::uint32_t y = 0;
    std::uint32_t height = 0;
  };

  struct Page {
    static Page for_image(PixelSize image);
    bool is_dedicated() const { return size.width > page_side || size.height > page_side; }
    std::optional<Placement> make_room(PixelSize image);
    void write(const Placement& at, std::span<const std::uint8_t> rgba);

    PixelSize size;
    std::vector<std::uint8_t> pixels;
    Shelf shelf;
    std::optional<RowRange> dirty;
    bool used_last_frame = false;
    bool used_this_frame = false;
  };

  struct Key {
    std::uint64_t image = 0;
    std::size_t level = 0;

    bool operator==(const Key&) const = default;
  };

  struct KeyHash {
    std::size_t operator()(const Key& key) const noexcept { return key.image * 16 + key.level; }
  };

  struct Slot {
    Placement placement;
    /// The generation of the image that was copied in; 0 before the first copy.
    std::uint64_t generation = 0;
  };

  Placement find_room(PixelSize image);
  std::uint32_t fresh_page(PixelSize image);

  std::vector<Page> pages_;
  std::unordered_map<Key, Slot, KeyHash> slots_;
};

}  // namespace weft::display
