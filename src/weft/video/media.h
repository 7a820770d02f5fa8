#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "weft/display/native_surface.h"
#include "weft/video/control.h"
#include "weft/video/wav.h"

namespace weft::video {

class Player;

/// A local file, read as its bytes.
struct Path {
  std::string path;
  bool operator==(const Path&) const = default;
};
/// Fetched over http or https.
struct Url {
  std::string url;
  bool operator==(const Url&) const = default;
};
using Source = std::variant<Path, Url>;

/// HTTP header fields sent with a URL's requests, in order.
using Headers = std::vector<std::pair<std::string, std::string>>;

/// One picture, as a surface takes it.
struct Decoded {
  ByteFrame frame;
  Orient orient;
};

/// What the media libraries do for an element: opening its media, decoding the frame shown at an
/// exact time, and playing it. Implemented by the media module, and by fakes in tests. `probe` and
/// `decode` may run on any thread; `play` on the main thread.
class Media {
 public:
  virtual ~Media() = default;
  virtual std::expected<Meta, std::string> probe(const Source& source, const Headers& headers,
                                                 bool audio) = 0;
  virtual std::expected<Decoded, std::string> decode(const Source& source, const Headers& headers,
                                                     double at) = 0;
  /// The whole body of a URL, fetched over http or https with the headers; a body of more than
  /// `most` bytes fails, as soon as it is known to be.
  virtual std::expected<std::vector<std::uint8_t>, std::string> fetch(const Url& url,
                                                                      const Headers& headers,
                                                                      std::size_t most) = 0;
  /// The first Vorbis or Opus track of Ogg or Matroska bytes, decoded into a new file in
  /// "weft-audio" in the user's cache folder.
  virtual std::expected<foreign::Wav, std::string> decode_wav(
      std::span<const std::uint8_t> bytes) = 0;
  /// A player that opens the media on its own thread. Fails at once only for a source that can
  /// never open, such as a missing file.
  virtual std::expected<std::unique_ptr<Player>, std::string> play(const Source& source,
                                                                   const Headers& headers,
                                                                   bool audio) = 0;
  /// Where the players decode pictures into memory of their own: how to lay out their planes for
  /// the GPU to sample them there. Players opened later follow it. Media that decodes into no
  /// memory of its own has no use for it. Any thread.
  virtual void lay_out_planes(PlanarLayouts /*layouts*/) {}
};

}  // namespace weft::video
