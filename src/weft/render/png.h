#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace weft::render {

/// An 8-bit RGBA PNG in the sRGB colour space, from tightly packed rows, top row first.
std::expected<std::string, std::string> encode_png(uint32_t width, uint32_t height,
                                                   std::span<const uint8_t> rgba);

/// Creates or replaces the file, and any folders that are missing above it.
std::expected<void, std::string> write_png(const std::string& path, uint32_t width, uint32_t height,
                                           std::span<const uint8_t> rgba);

/// A decoded picture: 8-bit RGBA with straight alpha, rows top first.
struct RgbaImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

/// The width and height in a PNG's header, read before any pixel is decoded.
std::expected<std::pair<uint32_t, uint32_t>, std::string> png_size(std::string_view png);
std::expected<RgbaImage, std::string> decode_png(std::string_view png);

}  // namespace weft::render
