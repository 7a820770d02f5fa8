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

  int frames = 50;
  uint32_t side = 2;
  std::optional<std::string> open_error;
  std::optional<std::string> decode_error;
  int probes = 0;
  std::vector<double> decoded_at;
};

}  // namespace weft::video::test
