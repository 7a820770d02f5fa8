/*
 * Combines requests in the order they were made, so that a host looking only once sees their joint
 * result.
 */
#include "weft/events/window_requests.h"

namespace weft::el {

void FrameRequest::fold(std::optional<FrameRequest>& pending, const FrameRequest& later) {
  // Worked out before `pending` is replaced, or a later resize would drop an earlier wish to
  // centre.
  const bool center = later.center || (pending && pending->center);
  if (later.content_size) {
    pending = later;
  } else if (!pending) {
    pending.emplace();
  }
  pending->center = center;
}

void fold(std::optional<WindowRequest>& pending, std::optional<WindowRequest> later) {
  if (later && pending != WindowRequest::Quit) pending = later;
}

void WindowRequests::merge(const WindowRequests& later) {
  fold(request, later.request);
  minimize |= later.minimize;
  if (later.frame) FrameRequest::fold(frame, *later.frame);
}

}  // namespace weft::el
