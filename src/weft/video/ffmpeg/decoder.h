#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

extern "C" {
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include "weft/video/media.h"

namespace weft::video::ffmpeg {

/// Posters and frames on a virtual clock are at most this big on either side.
inline constexpr int poster_side = 1920;

/// What the chosen stream of an opened input tells of the media: a frame time of 1/30 s where it
/// tells none, and for audio. Refuses a video stream without a width or a height.
std::expected<Meta, std::string> meta_of(const AVFormatContext& input, const AVStream& stream,
                                         bool audio);

/// Why an input with no track of the kind cannot play.
std::string_view no_track(bool audio);

std::expected<Meta, std::string> probe(const Source& source, const Headers& headers, bool audio);

/// The frame shown at `at` seconds: the last whose time is not later. BGRA, turned as the
/// stream's display matrix says.
std::expected<Decoded, std::string> decode(const Source& source, const Headers& headers, double at);

/// A plane that a scaler writes: `rows` rows of `row_bytes` bytes each, one after another.
struct PackedPlane {
  std::uint8_t* data;
  int row_bytes;
  int rows;
};

/// Has `scaler` write `frame` into `planes`. Its vector code writes whole blocks of pixels, past a
/// row's end where the width isn't a multiple of them, so it writes padded rows that are then
/// copied into the planes.
void scale_packed(SwsContext& scaler, const AVFrame& frame, std::span<const PackedPlane> planes);

}  // namespace weft::video::ffmpeg
