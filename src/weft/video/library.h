// The media libraries live in the shared module media.so, opened when the first video or audio
// element opens its media, so that a start that shows none maps none of them.
#pragma once

#include <memory>

#include "weft/video/media.h"

namespace weft::video {

/// What media.so exports.
struct MediaModule {
  /// Lives as long as the process.
  Media& (*media)();
};

/// The module's media, or, when it cannot be opened, a media that fails with the reason.
std::shared_ptr<Media> media_library();

}  // namespace weft::video
