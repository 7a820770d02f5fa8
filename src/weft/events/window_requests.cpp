#include "weft/events/window_requests.h"

namespace weft::el {

void FrameRequest::fold(std::optional<FrameRequest>& pending, const FrameRequest& later) {
  const bool center = later.center || (pending && pending->center);
  if (later.content_size) {
    pending = later;
  } else if (!pending) {
    pending.emplace();
  }
  pending->center = center;
}

}  // namespace weft::el
