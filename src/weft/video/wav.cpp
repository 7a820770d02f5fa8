/*
 * Writes the header field by field at fixed offsets, and ties a decoded file's life to a Wav, for
 * which an empty path means nothing to remove.
 */
#include "weft/video/wav.h"

#include <cstring>

#include <unistd.h>

namespace weft::video {
namespace {

void put(std::uint8_t* at, std::uint32_t value, int bytes) {
  // Lowest byte first, whatever the host's own order: 44100 (0xAC44) in two bytes becomes 0x44,
  // 0xAC.
  for (int index = 0; index < bytes; ++index) at[index] = (value >> (8 * index)) & 0xFF;
}

}  // namespace

std::array<std::uint8_t, 44> wav_header(std::uint16_t channels, std::uint32_t sample_rate,
                                        std::uint32_t data_bytes) {
  std::array<std::uint8_t, 44> header{};
  std::uint8_t* at = header.data();
  std::memcpy(at, "RIFF", 4);
  put(at + 4, 36 + data_bytes, 4);
  std::memcpy(at + 8, "WAVEfmt ", 8);
  put(at + 16, 16, 4);
  put(at + 20, 1, 2);  // integer PCM
  put(at + 22, channels, 2);
  put(at + 24, sample_rate, 4);
  // Bytes per second: 48000 Hz in stereo gives 192000.
  put(at + 28, sample_rate * channels * 2, 4);
  put(at + 32, channels * 2, 2);
  put(at + 34, 16, 2);
  std::memcpy(at + 36, "data", 4);
  put(at + 40, data_bytes, 4);
  return header;
}

namespace foreign {

Wav& Wav::operator=(Wav&& other) noexcept {
  if (this != &other) {
    // Its own file goes before the path is overwritten; the emptied source then removes nothing.
    if (!path_.empty()) ::unlink(path_.c_str());
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

Wav::~Wav() {
  // Nothing is left to do about a file that is already gone.
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace foreign
}  // namespace weft::video
