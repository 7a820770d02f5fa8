/*
 * Turns each call on a window handle into an edit of the shared `Requests` record; the window
 * itself isn't touched here. The lambdas that capture arguments by reference need
 * `shared_->request` to run them before it returns.
 */
#include "weft/app/app_handle.h"

namespace weft::app {

void WindowHandle::request(el::WindowRequest request) const {
  shared_->request([&](Requests& requests) { el::fold(requests.window.request, request); });
}

void WindowHandle::focus() const {
  shared_->request([](Requests& requests) { requests.focus = true; });
}

void WindowHandle::minimize() const {
  shared_->request([](Requests& requests) { requests.window.minimize = true; });
}

void WindowHandle::set_position(PixelPoint position) const {
  shared_->request([&](Requests& requests) {
    requests.position = position;
    // A place asked for earlier gives way: `place` and then `set_position` leaves only the
    // position.
    requests.place.reset();
  });
}

void WindowHandle::place(const PlaceRequest& place) const {
  shared_->request([&](Requests& requests) { requests.place = place; });
}

void WindowHandle::set_frame(const el::FrameRequest& frame) const {
  shared_->request(
      [&](Requests& requests) { el::FrameRequest::fold(requests.window.frame, frame); });
}

void WindowHandle::set_always_on_top(bool on_top) const {
  // Overwrites where `set_frame` folds: true and then false leaves false.
  shared_->request([&](Requests& requests) { requests.always_on_top = on_top; });
}

void WindowHandle::set_dock_icon(bool shown) const {
  shared_->request([&](Requests& requests) { requests.dock_icon = shown; });
}

void WindowHandle::exit() const {
  shared_->request(
      [](Requests& requests) { el::fold(requests.window.request, el::WindowRequest::Quit); });
}

}  // namespace weft::app
