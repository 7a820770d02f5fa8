#include "weft/video/library.h"

#include <cstdint>
#include <string>
#include <utility>

#include "base/shared_module.h"
#include "weft/video/player.h"

namespace weft::video {
namespace {

/// Stands in for the module when it is missing.
class Unavailable : public Media {
 public:
  explicit Unavailable(std::string why) : why_(std::move(why)) {}

  std::expected<Meta, std::string> probe(const Source&, const Headers&, bool) override {
    return std::unexpected(why_);
  }
  std::expected<Decoded, std::string> decode(const Source&, const Headers&, double) override {
    return std::unexpected(why_);
  }
  std::expected<std::vector<std::uint8_t>, std::string> fetch(const Url&, const Headers&,
                                                              std::size_t) override {
    return std::unexpected(why_);
  }
  std::expected<foreign::Wav, std::string> decode_wav(std::span<const std::uint8_t>) override {
    return std::unexpected(why_);
  }
  std::expected<std::unique_ptr<Player>, std::string> play(const Source&, const Headers&,
                                                           bool) override {
    return std::unexpected(why_);
  }

 private:
  std::string why_;
};

}  // namespace

std::shared_ptr<Media> media_library() {
  static const auto module = [] {
    auto opened = base::shared_module::open<MediaModule>("media", "the media module");
    // The module has surfaces of its own; the layouts that count are those offered to ours.
    if (opened) {
      (*opened)->media().lay_out_planes(
          [](std::uint32_t width, std::uint32_t height) { return planar_layout(width, height); });
    }
    return opened;
  }();
  if (!module) return std::make_shared<Unavailable>(module.error());
  // The module's media is never destroyed; the pointer only shares it.
  return std::shared_ptr<Media>(std::shared_ptr<Media>{}, &(*module)->media());
}

}  // namespace weft::video
