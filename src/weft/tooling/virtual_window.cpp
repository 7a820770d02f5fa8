#include "weft/tooling/virtual_window.h"

#include <fmt/core.h>

#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/runtime.h"

namespace weft::tooling {

VirtualWindow::VirtualWindow(const app::Description& description, runtime::Runtime& runtime,
                             const VirtualDesktop& desktop)
    : shared_(*description.shared),
      runtime_(runtime),
      desktop_(desktop),
      limits_(window::SizeLimits::of(description)) {
  const runtime::WindowEnv& env = runtime.env();
  if (env.sizes_to_content) {
    const float height = limits_.clamp({0, runtime.window().content_height()}).height;
    runtime.window().change_viewport({env.viewport.width, height}, env.scale);
  }
  runtime.window().set_window_origin(
      desktop.open_at(description.window_options.position, env.viewport));
}

void VirtualWindow::before_frame(double time) {
  shared_.run_updates(runtime_);
  take_requests();
  take_frame_request(time);
  step_frame(time);
  runtime_.env().content_resize_check = !resize_;
}

void VirtualWindow::after_frame(double time) {
  take_requests();
  take_frame_request(time);
  place(time);
}

// There is no desktop to show, hide or focus a window on, so those requests are dropped.
void VirtualWindow::take_requests() {
  const app::Requests requests = shared_.take_window_requests();
  if (requests.place) waiting_place_ = requests.place;
  if (requests.position)
    runtime_.window().set_window_origin(desktop_.to_points(*requests.position));
  if (requests.frame) el::FrameRequest::fold(runtime_.outbox().frame_request, *requests.frame);
}

void VirtualWindow::take_frame_request(double time) {
  const auto request = std::exchange(runtime_.outbox().frame_request, std::nullopt);
  if (!request || !request->content_size) return;
  resize_ = window::FrameAnim::retarget(resize_, window::spring_of(*request),
                                        Rect::at({}, runtime_.env().viewport),
                                        Rect::at({}, limits_.clamp(*request->content_size)), time);
}

void VirtualWindow::step_frame(double time) {
  if (!resize_) return;
  const float scale = runtime_.env().scale;
  runtime_.window().own_resize(window::snap(resize_->sample(time).frame, scale).size(), scale);
  if (resize_->ended(time)) resize_.reset();
}

void VirtualWindow::place(double time) {
  const auto request = std::exchange(waiting_place_, std::nullopt);
  if (!request) return;
  const auto [display, frame] = desktop_.place(*request, runtime_.env().viewport);
  runtime_.window().set_window_origin(frame.origin());
  last_placement_ = fmt::format(R"({{"display":{},"frame":[{},{},{},{}],"t":{}}})", display,
                                frame.x, frame.y, frame.width, frame.height, time);
  fmt::print("weft-placed {}\n", last_placement_);
}

}  // namespace weft::tooling
