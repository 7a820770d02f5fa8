#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "weft/core/geometry.h"
#include "weft/core/pixels.h"
#include "weft/display/atlas_pages.h"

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
class ImageAtlas : public AtlasPages {
 public:
  static constexpr std::uint32_t page_side = 1024;
  static constexpr std::uint32_t max_image_side = 8192;

  ImageAtlas() : AtlasPages(4, 0) {}

  /// Finds room for the smallest level of the image that covers `drawn_size`, and copies its pixels
  /// in when they have changed. Nothing for an image that is empty or too large.
  std::optional<Placement> place(const Pixels& image, Size drawn_size);
  /// Forgets the images on pages that nothing was placed on since the last call.
  void end_frame();

 private:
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

  bool is_dedicated(std::size_t page) const;
  std::optional<Placement> room_on(std::uint32_t page, PixelSize image);
  Placement find_room(PixelSize image);
  std::uint32_t fresh_page(PixelSize image);

  std::unordered_map<Key, Slot, KeyHash> slots_;
};

}  // namespace weft::display
