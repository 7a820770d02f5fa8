/*
 * Keeps a window's place and size on a virtual desktop by turning requests into move and resize
 * events for its runtime. Requests are gathered first and carried out at set points of a frame: a
 * resize becomes an animation stepped by the virtual clock, and a placement waits until `place`.
 * The resulting frame is not stored here but read back from the runtime's output, which makes the
 * runtime the one owner of position and size.
 */
#include "weft/tooling/virtual_window.h"

#include <cmath>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"
#include "weft/tooling/dump/tree_json.h"

namespace weft::tooling {
namespace {

namespace told = runtime::host_event;

using nlohmann::json;

/// The double that prints as the float's shortest form, which reads back as the same float.
double shortest(float value) {
  // A plain widening of 0.1f would print as 0.10000000149011612; going through the text gives 0.1.
  return std::stod(fmt::format("{}", value));
}

}  // namespace

json placement_json(const VirtualDesktop::Placement& placement, double time,
                    const std::optional<std::string>& window) {
  // JSON has no infinity or NaN, so a time that isn't finite is written as null.
  const Rect& frame = placement.frame;
  // Sorted keys, so the window's name, which is the application's text, is escaped by the writer.
  json report{{"display", placement.display},
              {"frame", json::array({shortest(frame.x), shortest(frame.y), shortest(frame.width),
                                     shortest(frame.height)})},
              {"t", std::isfinite(time) ? json(time) : json(nullptr)}};
  if (window) report["window"] = *window;
  return report;
}

// Keeps references to the shared state, the runtime and the desktop, so all three must outlive
// this object.
VirtualWindow::VirtualWindow(const app::Description& description, runtime::Runtime& runtime,
                             const VirtualDesktop& desktop, std::optional<std::string> key)
    : shared_(*description.shared),
      runtime_(runtime),
      desktop_(desktop),
      limits_(window::SizeLimits::of(description)),
      key_(std::move(key)) {
  // The height is fitted to the content before the opening position is worked out, because
  // `open_at` takes the viewport's size.
  if (description.fit_content) {
    const runtime::FrameOutput output = runtime.output();
    const float height = limits_.clamp({0, runtime.content_height()}).height;
    runtime.handle(
        told::Resized{{output.viewport.width, height}, output.scale, told::Resize::Chosen});
  }
  move_to(desktop.open_at(description.window_options.position, runtime.output().viewport));
}

void VirtualWindow::before_frame(double time) {
  shared_.run_updates(runtime_);
  carry_out(shared_.take_window_requests());
  carry_out(std::nullopt, time);
  step_resize(time);
}

// A resize started here takes its first step in the next `before_frame`.
void VirtualWindow::after_frame(double time, std::optional<el::FrameRequest> request) {
  carry_out(shared_.take_window_requests());
  carry_out(std::move(request), time);
  place(time);
}

void VirtualWindow::carry_out(const app::Requests& requests) {
  // A newer placement replaces one still waiting, while frame requests fold together until the
  // other overload takes them.
  if (requests.place) waiting_place_ = requests.place;
  if (requests.position) move_to(desktop_.to_points(*requests.position));
  if (requests.window.frame) el::FrameRequest::fold(asked_frame_, *requests.window.frame);
}

void VirtualWindow::carry_out(std::optional<el::FrameRequest> request, double time) {
  // What the application asked folds in after what the step asked.
  if (const auto asked = std::exchange(asked_frame_, std::nullopt))
    el::FrameRequest::fold(request, *asked);
  // Without a content size, a running resize carries on untouched. Both rectangles sit at the
  // origin since only the size is animated.
  if (request && request->content_size) {
    resize_ = window::FrameAnim::retarget(
        resize_, window::spring_of(*request), Rect::at({}, runtime_.output().viewport),
        Rect::at({}, limits_.clamp(*request->content_size)), time);
  }
  runtime_.post(runtime::host_command::SetFrameSteady{!resize_});
}

void VirtualWindow::step_resize(double time) {
  if (!resize_) return;
  const float scale = runtime_.output().scale;
  runtime_.handle(told::Resized{window::snap(resize_->sample(time).frame, scale).size(), scale,
                                told::Resize::Own});
  // The last sample is delivered before the animation is dropped, so the window reaches its final
  // size and only then counts as steady.
  if (resize_->ended(time)) resize_.reset();
  runtime_.post(runtime::host_command::SetFrameSteady{!resize_});
}

void VirtualWindow::place(double time) {
  // Taking the request out makes sure it is carried out and reported once.
  const auto request = std::exchange(waiting_place_, std::nullopt);
  if (!request) return;
  const runtime::FrameOutput output = runtime_.output();
  const VirtualDesktop::Placement placement = desktop_.place(*request, output.viewport);
  move_to(placement.frame.origin());
  if (placement.frame.size() != output.viewport) {
    runtime_.handle(told::Resized{placement.frame.size(), output.scale, told::Resize::Chosen});
  }
  auto report = std::make_shared<const json>(placement_json(placement, time, key_));
  fmt::print("weft-placed {}\n", json_text(*report));
  // Flushed so that a reader on a pipe gets the line at once.
  std::fflush(stdout);
  // Replacing the report can invalidate the pointer `last_placement` gave out earlier.
  last_placement_ = std::move(report);
}

Rect VirtualWindow::frame() const {
  const runtime::FrameOutput output = runtime_.output();
  return Rect::at(output.origin, output.viewport);
}

void VirtualWindow::move_to(Point origin) {
  runtime_.handle(told::Moved{origin});
}

}  // namespace weft::tooling
