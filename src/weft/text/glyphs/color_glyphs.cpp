/*
 * Keeps colour glyph images in a list, and a map from each glyph's key to its image's number
 * there. A caller tries ColorGlyphs::use first, calls ColorGlyphs::add when that gives null, and
 * fetches the pixels through ColorGlyphs::image before the next frame begins.
 */
#include "weft/text/glyphs/color_glyphs.h"

#include <utility>

#include "base/fatal.h"

namespace weft::text {

const ColorGlyph* ColorGlyphs::use(const GlyphKey& key) {
  const auto found = glyphs_.find(key);
  if (found == glyphs_.end()) return nullptr;
  found->second.used = true;
  return &found->second;
}

const ColorGlyph& ColorGlyphs::add(const GlyphKey& key, ColorBitmap rgba) {
  ColorGlyph& glyph = glyphs_[key];
  glyph = {.left = rgba.left, .top = rgba.top, .size = {rgba.width, rgba.height}};
  Pixels image;
  image.set(rgba.width, rgba.height, std::move(rgba.pixels));
  append_image(glyph, std::move(image));
  return glyph;
}

void ColorGlyphs::append_image(ColorGlyph& glyph, Pixels image) {
  images_.push_back(std::move(image));
  glyph.image = static_cast<std::uint32_t>(images_.size());
  bytes_ += std::size_t{glyph.size.width} * glyph.size.height * 4;
}

const Pixels& ColorGlyphs::image(std::uint32_t number) const {
  base::require(number >= 1 && number <= images_.size(), "no such colour glyph in this frame");
  return images_[number - 1];
}

void ColorGlyphs::begin_frame() {
  if (bytes_ > kBudget &&
      std::erase_if(glyphs_, [](const auto& pair) { return !pair.second.used; })) {
    // Dropping images shifts the numbers, so the list is built anew. Each image is copied out
    // under its old number before append_image overwrites that number.
    const std::vector<Pixels> before = std::exchange(images_, {});
    bytes_ = 0;
    for (auto& [key, glyph] : glyphs_) append_image(glyph, before[glyph.image - 1]);
  }
  // Cleared under budget too, so that the flag speaks only of the frame now starting.
  for (auto& [key, glyph] : glyphs_) glyph.used = false;
}

}  // namespace weft::text
