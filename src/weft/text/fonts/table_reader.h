/*
 * Reads numbers out of a byte string that it does not own, checking the bounds before each access,
 * so that a parser can follow offsets taken from the font itself.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace weft::text {

/// Big-endian fields of a font table. What lies outside the table reads as 0.
class TableReader {
 public:
  explicit TableReader(std::string_view bytes) : bytes_(bytes) {}

  bool holds(std::size_t offset, std::size_t size) const { return offset + size <= bytes_.size(); }

  std::uint16_t u16(std::size_t offset) const {
    if (!holds(offset, 2)) return 0;
    // Through unsigned char, since a plain char may be signed and the byte 0x80 would turn
    // negative.
    return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes_[offset]) << 8 |
                                      static_cast<unsigned char>(bytes_[offset + 1]));
  }
  std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
  std::uint32_t u32(std::size_t offset) const {
    return std::uint32_t{u16(offset)} << 16 | u16(offset + 2);
  }
  /// 16.16 fixed point.
  float fixed(std::size_t offset) const {
    // Signed, so 0xFFFF8000 gives -32768 / 65536 = -0.5.
    return static_cast<float>(static_cast<std::int32_t>(u32(offset))) / 65536;
  }

 private:
  std::string_view bytes_;
};

}  // namespace weft::text
