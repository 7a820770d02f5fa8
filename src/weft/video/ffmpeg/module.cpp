// The entry point of media.so.
#include <utility>

extern "C" {
#include <libavutil/log.h>
}

#include "base/shared_module.h"
#include "weft/video/ffmpeg/audio_decode.h"
#include "weft/video/ffmpeg/decoder.h"
#include "weft/video/ffmpeg/frame_pool.h"
#include "weft/video/ffmpeg/player.h"
#include "weft/video/library.h"

namespace weft::video::ffmpeg {
namespace {

// Holds no state and forwards to the namespace's free functions. The `ffmpeg::` prefix matters: an
// unqualified `probe` or `decode` would find the member itself.
class LibraryMedia : public Media {
 public:
  std::expected<Meta, std::string> probe(const Source& source, const Headers& headers,
                                         bool audio) override {
    return ffmpeg::probe(source, headers, audio);
  }
  std::expected<Decoded, std::string> decode(const Source& source, const Headers& headers,
                                             double at) override {
    return ffmpeg::decode(source, headers, at);
  }
  std::expected<std::vector<std::uint8_t>, std::string> fetch(const Url& url,
                                                              const Headers& headers,
                                                              std::size_t most) override {
    return ffmpeg::fetch(url, headers, most);
  }
  std::expected<foreign::Wav, std::string> decode_wav(
      std::span<const std::uint8_t> bytes) override {
    return ffmpeg::decode_wav(bytes);
  }
  std::expected<std::unique_ptr<Player>, std::string> play(const Source& source,
                                                           const Headers& headers,
                                                           bool audio) override {
    return ffmpeg::play(source, headers, audio);
  }
  // The layouts are shared by every pool in the process, not tied to one player. A pool that has
  // already remembered a layout keeps it for as long as it is asked for that same size.
  void lay_out_planes(PlanarLayouts layouts) override { FramePool::follow(std::move(layouts)); }
};

Media& media() {
  // Failures come back as values; the library's own messages would only repeat them.
  static LibraryMedia library = [] {
    // The level is global to libavutil, so setting it once, before the first object is handed out,
    // covers every later call.
    av_log_set_level(AV_LOG_QUIET);
    return LibraryMedia();
  }();
  return library;
}

// Holds the function's address, not the object, so the library is made at the first call rather
// than on loading.
const MediaModule module{&media};

}  // namespace
}  // namespace weft::video::ffmpeg

// `extern "C"` keeps the symbol's name unmangled and gives the constant external linkage, which a
// namespace-scope `const` otherwise lacks.
extern "C" const base::shared_module::Export quillet_module{base::shared_module::build_stamp,
                                                            &weft::video::ffmpeg::module};
