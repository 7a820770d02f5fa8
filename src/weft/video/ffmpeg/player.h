// The real-time player on FFmpeg's libraries: a decode thread that opens the media and keeps a
// short queue of NV12 frames ahead of a clock with a rate and exact seeks.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "weft/video/media.h"
#include "weft/video/player.h"

namespace weft::video::ffmpeg {

/// Frames decoded ahead of the clock.
inline constexpr std::size_t queued_frames = 6;

/// A missing file fails at once; everything else the player finds out as it opens.
std::expected<std::unique_ptr<Player>, std::string> play(const Source& source,
                                                         const Headers& headers, bool audio);

}  // namespace weft::video::ffmpeg
