// The WAV file that a decode writes: made afresh in "weft-audio" in the user's cache folder, the
// header's place kept first and filled in once the samples are known.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "base/files.h"
#include "weft/video/wav.h"

namespace weft::video::ffmpeg {

/// Decoded files older than this are removed by the first decode of a process.
inline constexpr double stale_seconds = 86400;

/// A WAV file being written. Unless finished, it is removed when dropped.
class WavOut {
 public:
  /// Makes the folder private (0700) and a new private (0600) file in it, named pid-n.wav with the
  /// next unused n. The first call of a process also removes old files.
  static std::expected<WavOut, std::string> create();

  WavOut(WavOut&& other) noexcept
      : fd_(std::move(other.fd_)),
        path_(std::exchange(other.path_, {})),
        buffer_(std::move(other.buffer_)) {}
  WavOut& operator=(WavOut&&) noexcept = delete;
  ~WavOut();

  /// Buffers samples, writing them out 8 KiB at a time. The message says why a write failed.
  std::optional<std::string> write(std::span<const std::int16_t> samples);
  /// Writes the buffer, keeps the first `samples` samples and puts the header in front.
  std::expected<foreign::Wav, std::string> finish(std::uint16_t channels, std::uint32_t sample_rate,
                                                  std::uint64_t samples);

  const std::string& path() const { return path_; }

 private:
  WavOut(base::UniqueFd fd, std::string path);
  std::optional<std::string> flush();

  base::UniqueFd fd_;
  std::string path_;
  std::vector<std::uint8_t> buffer_;
};

/// "can't write decoded audio: " and the reason.
std::string write_failure(const std::string& reason);

}  // namespace weft::video::ffmpeg
