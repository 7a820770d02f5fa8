// WAV files of 16-bit integer PCM: their header, and the decoded file that an audio element plays
// in place of an Ogg or Matroska source.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace weft::video {

/// The 44-byte header of interleaved signed 16-bit samples, all numbers little-endian. The caller
/// keeps the sizes within a u32: the RIFF size is 36 + `data_bytes`.
std::array<std::uint8_t, 44> wav_header(std::uint16_t channels, std::uint32_t sample_rate,
                                        std::uint32_t data_bytes);

namespace foreign {

/// A decoded file, removed when dropped. `Media::decode_wav` makes them.
class Wav {
 public:
  explicit Wav(std::string path) : path_(std::move(path)) {}
  Wav(Wav&& other) noexcept : path_(std::exchange(other.path_, {})) {}
  Wav& operator=(Wav&& other) noexcept;
  Wav(const Wav&) = delete;
  Wav& operator=(const Wav&) = delete;
  ~Wav();

  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace foreign
}  // namespace weft::video
