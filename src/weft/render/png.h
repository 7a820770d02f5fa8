#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace weft::render {

/// An 8-bit RGBA PNG in the sRGB colour space, from tightly packed rows, top row first.
std::expected<std::string, std::string> encode_png(uint32_t width, uint32_t height,
                                                   std::span<const uint8_t> rgba);

/// Creates or replaces the file, and any folders that are missing above it.
std::expected<void, std::string> write_png(const std::string& path, uint32_t width, uint32_t height,
                                           std::span<const uint8_t> rgba);

}  // namespace weft::render
