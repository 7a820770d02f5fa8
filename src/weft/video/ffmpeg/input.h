// Opening a video's media with libavformat, allowing only the protocols its source may use.
#pragma once

#include <expected>
#include <memory>
#include <string>

extern "C" {
#include <libavformat/avformat.h>
}

#include "weft/video/media.h"

namespace weft::video::ffmpeg {

struct CloseInput {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
using Input = std::unique_ptr<AVFormatContext, CloseInput>;

/// The library's text for an error code.
std::string error_text(int code);

/// The protocols that a URL may use, the transports beneath included.
inline constexpr const char* url_protocols = "http,https,tcp,tls";

/// The header lines of a request for `url`: the URL must be http or https, each header name an
/// HTTP token and each value free of CR, LF and NUL. Otherwise says which is refused.
std::expected<std::string, std::string> request_lines(const Url& url, const Headers& headers);

/// A path opens as a file and nothing else; a URL only over http or https, with the headers,
/// which are checked before any request. Stream information is read too. `interrupt`, when
/// given, can end the opening and every later read early.
std::expected<Input, std::string> open_input(const Source& source, const Headers& headers,
                                             const AVIOInterruptCB* interrupt = nullptr);

/// The quarter turns, clockwise, that the stream's display matrix asks for: 0 to 3.
int quarter_turns(const AVStream& stream);

/// The stream's timestamp `seconds` after its first, which need not be at 0; saturating, as a
/// media's own duration may be far beyond what a timestamp holds.
int64_t stream_time(const AVStream& stream, double seconds);

}  // namespace weft::video::ffmpeg
