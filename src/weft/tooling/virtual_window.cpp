#include "weft/tooling/virtual_window.h"

#include <algorithm>
#include <limits>

#include <fmt/core.h>

#include "weft/runtime/frame/window_events.h"
#include "weft/runtime/host/host_outbox.h"
#include "weft/runtime/runtime.h"

namespace weft::tooling {

VirtualWindow::VirtualWindow(const app::Description& description, runtime::Runtime& runtime,
                             const VirtualDesktop& desktop)
    : description_(description), runtime_(runtime), desktop_(desktop) {
  const runtime::WindowEnv& env = runtime.env();
  if (env.sizes_to_content) {
    const float height = within_limits({0, runtime.window().content_height()}).height;
    runtime.window().change_viewport({env.viewport.width, height}, env.scale);
  }
  runtime.window().set_window_origin(
      desktop.open_at(description.window_options.position, env.viewport));
}

void VirtualWindow::before_frame(double time) {
  description_.shared->run_updates(runtime_);
  take_requests();
  follow_frame_request(time);
  runtime_.env().content_resize_check = true;
}

void VirtualWindow::after_frame(double time) {
  take_requests();
  place(time);
}

Size VirtualWindow::within_limits(Size size) const {
  constexpr float endless = std::numeric_limits<float>::infinity();
  const app::WindowOptions& options = description_.window_options;
  const Size least = options.min_size.value_or(description_.min_size.value_or(Size{1, 1}));
  const Size most = options.max_size.value_or(Size{endless, endless});
  return {std::max(std::min(size.width, most.width), least.width),
          std::max(std::min(size.height, most.height), least.height)};
}

// There is no desktop to show, hide or focus a window on, so those requests are dropped.
void VirtualWindow::take_requests() {
  const app::Requests requests = description_.shared->take_window_requests();
  if (requests.place) waiting_place_ = requests.place;
  if (requests.position)
    runtime_.window().set_window_origin(desktop_.to_points(*requests.position));
  if (requests.frame) el::FrameRequest::fold(runtime_.outbox().frame_request, *requests.frame);
}

void VirtualWindow::follow_frame_request(double) {
  const auto request = std::exchange(runtime_.outbox().frame_request, std::nullopt);
  if (request && request->content_size)
    runtime_.window().change_viewport(within_limits(*request->content_size), runtime_.env().scale);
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
