#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "weft/tooling/outcome.h"

namespace weft::tooling {

struct PixelRect {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};

/// Packed RGBA rows, top row first.
struct Image {
  static Image filled(std::uint32_t width, std::uint32_t height, std::array<std::uint8_t, 4> color);

  bool contains(PixelRect rect) const;
  std::uint8_t* pixel(std::size_t x, std::size_t y) { return &rgba[(y * width + x) * 4]; }
  /// Copies `region` of `source` to (x, y). Both ends must lie inside their images.
  void blit(const Image& source, PixelRect region, std::uint32_t x, std::uint32_t y);
  Image cropped(PixelRect region) const;
  Outcome<> write_png(const std::string& path) const;

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgba;
};

/// A contact sheet of frames, each reduced to some regions stacked on one another.
class Strip {
 public:
  /// No regions stand for the whole frame.
  Strip(std::vector<PixelRect> regions, std::uint32_t gap)
      : regions_(std::move(regions)), gap_(gap) {}

  Outcome<> add(const Image& frame);
  /// Writes nothing without frames.
  Outcome<> write(const std::string& path, std::uint64_t most_columns) const;

 private:
  std::vector<PixelRect> regions_;
  std::uint32_t gap_;
  std::vector<Image> tiles_;
};

}  // namespace weft::tooling
