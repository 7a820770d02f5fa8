#include "weft/video/video.h"

#include <utility>

#include "weft/video/library.h"
#include "weft/video/media_service.h"
#include "weft/video/playback.h"

namespace weft::video {

Video Video::of(Source source, Headers headers, bool audio) {
  return with(media_library(), std::move(source), std::move(headers), audio);
}

Video Video::with(std::shared_ptr<Media> media, Source source, Headers headers, bool audio) {
  auto shared = std::make_shared<Shared>(std::move(source), std::move(headers), audio,
                                         std::move(media), Playback::real_time());
  auto surface = std::make_shared<NativeSurface>();
  surface->set_video(shared);
  // Audio has no picture to pull: on a virtual clock it follows the window that shows it, or a
  // clock it joins, and the audio tick steps it in real time.
  if (audio) MediaService::current()->add_audio(shared);
  return {std::move(shared), std::move(surface)};
}

}  // namespace weft::video
