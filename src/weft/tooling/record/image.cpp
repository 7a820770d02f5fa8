/*
 * Holds RGBA images in memory and composes them into contact sheets. Everything is built from two
 * steps, filling a new image with one colour and copying a rectangle into it row by row. A strip
 * turns each added frame into a tile at once and lays the tiles out in a grid only when it is
 * written.
 */
#include "weft/tooling/record/image.h"

#include <algorithm>

#include "weft/render/png.h"

namespace weft::tooling {
namespace {
constexpr std::array<std::uint8_t, 4> grey{128, 128, 128, 255};
}

Image Image::filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> color) {
  Image image{width, height, std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
  for (auto out = image.rgba.begin(); out != image.rgba.end();)
    out = std::ranges::copy(color, out).out;
  return image;
}

// Adds in 64 bits, as an x of 4294967295 with a width of 2 would wrap to 1 in 32 bits and seem to
// fit.
bool Image::contains(PixelRect rect) const {
  return std::uint64_t{rect.x} + rect.width <= width &&
         std::uint64_t{rect.y} + rect.height <= height;
}

void Image::blit(const Image& source, PixelRect region, std::uint32_t x, std::uint32_t y) {
  // A region without width is skipped, since its start may lie past the last pixel.
  for (std::size_t row = 0; row < region.height && region.width > 0; ++row) {
    std::copy_n(&source.rgba[((region.y + row) * source.width + region.x) * 4], region.width * 4,
                pixel(x, y + row));
  }
}

Image Image::cropped(PixelRect region) const {
  Image part = filled(region.width, region.height, {});
  part.blit(*this, region, 0, 0);
  return part;
}

Outcome<> Image::write_png(const std::string& path) const {
  auto written = render::write_png(path, width, height, rgba);
  // Adds the path to the error unless it already leads the message.
  if (written || written.error().starts_with(path)) return written;
  return failure("{}: {}", path, written.error());
}

Outcome<> Strip::add(const Image& frame) {
  if (regions_.empty()) {
    tiles_.push_back(frame);
    return {};
  }
  // Gaps lie only between regions: heights of 100 and 50 with a gap of 8 give 158.
  std::uint32_t width = 0, height = gap_ * (regions_.size() - 1);
  for (PixelRect region : regions_) {
    // Checked for every region before the tile is made, so a failure adds nothing and blit's
    // precondition holds.
    if (!frame.contains(region)) return failure("--crop outside the frame");
    width = std::max(width, region.width);
    height += region.height;
  }
  Image& tile = tiles_.emplace_back(Image::filled(width, height, grey));
  std::uint32_t y = 0;
  for (PixelRect region : regions_) {
    tile.blit(frame, region, 0, y);
    y += region.height + gap_;
  }
  return {};
}

Outcome<> Strip::write(const std::string& path, std::uint64_t most_columns) const {
  if (tiles_.empty()) return {};
  const std::uint32_t columns = std::min<std::uint64_t>(most_columns, tiles_.size());
  // Rounds up: 7 tiles in 3 columns take 3 rows. most_columns must be at least 1, as it divides
  // here.
  const std::uint32_t rows = (tiles_.size() + columns - 1) / columns;
  // The first tile sets the size of every cell, so whole frames must all be the same size.
  const PixelRect tile{0, 0, tiles_[0].width, tiles_[0].height};
  // Drops the gap after the last column and row: 3 columns of 100 with a gap of 8 are 316 wide.
  Image sheet =
      Image::filled((tile.width + gap_) * columns - gap_, (tile.height + gap_) * rows - gap_, grey);
  for (std::uint32_t i = 0; i < tiles_.size(); ++i) {
    sheet.blit(tiles_[i], tile, i % columns * (tile.width + gap_),
               i / columns * (tile.height + gap_));
  }
  return sheet.write_png(path);
}

}  // namespace weft::tooling
