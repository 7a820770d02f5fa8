#include "weft/video/fake/fake_media.h"

#include <cmath>
#include <utility>

namespace weft::video::test {

std::expected<Meta, std::string> FakeMedia::probe(const Source& source, const Headers&,
                                                  bool audio) {
  ++probes;
  probed.push_back(source);
  if (open_error) return std::unexpected(*open_error);
  if (only_path && source != Source{Path{*only_path}}) {
    return std::unexpected("can't read this: " + std::visit(
                                                     [](const auto& s) -> std::string {
                                                       if constexpr (requires { s.path; })
                                                         return s.path;
                                                       else
                                                         return s.url;
                                                     },
                                                     source));
  }
  return Meta{.duration = frames / 25.0,
              .frame = 1 / 25.0,
              .size = audio ? std::nullopt : std::optional<PixelSize>({2, 2})};
}

std::expected<Decoded, std::string> FakeMedia::decode(const Source&, const Headers&, double at) {
  decoded_at.push_back(at);
  if (decode_error) return std::unexpected(*decode_error);
  const auto index = static_cast<uint8_t>(std::floor(at * 25));
  std::vector<uint8_t> bytes;
  for (int pixel = 0; pixel < 4; ++pixel) bytes.insert(bytes.end(), {index, 0, 0, 255});
  return Decoded{.frame = {.plane0 = std::move(bytes), .width = side, .height = 2}};
}

}  // namespace weft::video::test

namespace weft::video::test {

std::expected<std::vector<uint8_t>, std::string> FakeMedia::fetch(const Url& url, const Headers&) {
  fetched.push_back(url.url);
  return body;
}

std::expected<foreign::Wav, std::string> FakeMedia::decode_wav(std::span<const uint8_t> bytes) {
  decoded_wavs.emplace_back(bytes.begin(), bytes.end());
  if (wav_error) return std::unexpected(*wav_error);
  return foreign::Wav(wav_path);
}

}  // namespace weft::video::test
