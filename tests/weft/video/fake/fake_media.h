#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "weft/video/media.h"

namespace weft::video::test {

/// A media of `frames` frames at 25 per second, each a 2 × 2 BGRA picture whose blue byte is its
/// index, or one that fails to open.
struct FakeMedia : Media {
  std::expected<Meta, std::string> probe(const Source&, const Headers&, bool audio) override;
  std::expected<Decoded, std::string> decode(const Source&, const Headers&, double at) override;
  std::expected<std::vector<uint8_t>, std::string> fetch(const Url& url,
                                                         const Headers& headers) override;
  /// A `Wav` of `wav_path`, which it removes when dropped.
  std::expected<foreign::Wav, std::string> decode_wav(std::span<const uint8_t> bytes) override;

  int frames = 50;
  uint32_t side = 2;
  std::optional<std::string> open_error;
  std::optional<std::string> decode_error;
  /// Fails the probe of the sources other than this path, when set.
  std::optional<std::string> only_path;
  /// What a fetch answers.
  std::expected<std::vector<uint8_t>, std::string> body = std::vector<uint8_t>{};
  std::optional<std::string> wav_error;
  std::string wav_path;
  int probes = 0;
  std::vector<Source> probed;
  std::vector<std::string> fetched;
  std::vector<std::vector<uint8_t>> decoded_wavs;
  std::vector<double> decoded_at;
};

}  // namespace weft::video::test
