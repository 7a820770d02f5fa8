// Vorbis and Opus in Ogg or Matroska, decoded to a WAV file of 16-bit samples, and the fetch of a
// URL's whole body that comes before it.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "weft/video/media.h"

namespace weft::video::ffmpeg {

/// More samples than a WAV's sizes can count.
inline constexpr std::uint64_t most_samples = 0x7FFFFFEE;

std::expected<foreign::Wav, std::string> decode_wav(std::span<const std::uint8_t> bytes);

/// Over http or https only, with the headers, which are checked before any request. A status
/// outside 2xx fails with "HTTP " and the status; a body of more than `most` bytes, declared or
/// sent, fails as soon as it is known to be.
std::expected<std::vector<std::uint8_t>, std::string> fetch(const Url& url, const Headers& headers,
                                                            std::size_t most);

}  // namespace weft::video::ffmpeg
