/*
 * Moves a window's content frame at the application's request, at once or along a spring, and
 * sorts the desktop's reports into answers to its own requests and changes from outside. Frames go
 * to the window through set_frame, which logs them in asked_; resized and moved match reports
 * against that log. An outside resize drops a running animation, while an outside move shifts it.
 * Without a window, requests only update the remembered size, position or place, and set_window
 * applies the last two.
 */
#include "weft/window/placement.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "weft/app/description.h"
#include "weft/runtime/frame_output.h"
#include "weft/runtime/runtime.h"

namespace weft::window {
namespace {

namespace told = runtime::host_event;

/// Seconds after which the desktop is taken to have ignored a new frame.
constexpr double kAnswerTime = 0.5;
/// The desktop rounds frames to whole points.
constexpr float kRounding = 0.51f;

// The margin is just over half a point: a frame asked for at 100.5 may come back as 100 or 101,
// and both still match.
bool near(Vec2 a, Vec2 b) {
  return std::abs(a.x - b.x) <= kRounding && std::abs(a.y - b.y) <= kRounding;
}

bool near(Size a, Size b) {
  return near(Vec2{a.width, a.height}, Vec2{b.width, b.height});
}

// An id that matches no display falls back to the first one. With no displays the result is empty,
// which makes restore leave the frame alone.
Rect chosen_display(const app::PlaceRequest& request, const platform::Platform& platform) {
  using enum app::PlaceRequest::Screen;
  const std::vector<platform::Display> displays = platform.displays();
  for (const platform::Display& display : displays) {
    if ((request.screen == ById && display.id == request.display_id) ||
        (request.screen == UnderPointer && display.frame.contains(platform.pointer_position()))) {
      return display.frame;
    }
  }
  return displays.empty() ? Rect{} : displays.front().frame;
}

}  // namespace

Placement::Placement(platform::Platform& platform, runtime::Runtime& runtime,
                     const app::Description& description)
    : platform_(platform),
      runtime_(runtime),
      limits_(SizeLimits::of(description)),
      size_(limits_.clamp(runtime.output().viewport)),
      position_(description.window_options.position) {
  if (description.fit_content) size_ = limits_.clamp({size_.width, runtime.content_height()});
}

void Placement::set_window(platform::Window* window) {
  window_ = window;
  // The animation and the log belong to the previous window, so they go before the new one gets a
  // frame. At most one of position_ and place_ is set, so only one of the two calls below moves
  // the window.
  anim_.reset();
  asked_.clear();
  if (!window) return;
  if (position_) set_position(*position_);
  restore();
  runtime_.handle(told::Resized{window->frame().size(), window->scale(), told::Resize::Chosen});
  moved();
}

void Placement::set_position(app::PixelPoint position) {
  place_.reset();
  position_ = position;
  if (!window_) return;
  // The position is the outer corner in pixels, while frames are content in points. At scale 2
  // with a 30 point top decoration, (200, 100) becomes (100, 50) outside and (100, 80) for the
  // content.
  const Point outer =
      Point{static_cast<float>(position.x), static_cast<float>(position.y)} / window_->scale();
  const Edges decoration = window_->decoration();
  set_frame(Rect::at(outer + Vec2{decoration.left, decoration.top}, window_->frame().size()));
}

void Placement::place(const app::PlaceRequest& request) {
  position_.reset();
  place_ = request;
  restore();
}

void Placement::restore() {
  if (!window_ || !place_) return;
  const Rect display = chosen_display(*place_, platform_);
  if (display.empty()) return;
  const Edges decoration = window_->decoration();
  const Size outer = window_->frame().outset(decoration).size();
  set_frame(placed_frame(*place_, outer, display).inset(decoration));
}

void Placement::carry_out(std::optional<el::FrameRequest> request, std::optional<double> time) {
  if (!request) return;
  std::optional<Size> size = request->content_size;
  // The clamped size is kept even without a window, so that size() offers it to the next one.
  if (size) size = size_ = limits_.clamp(*size);
  if (!window_) return;

  const Rect target = target_of(size, request->center);
  auto spring = spring_of(*request);
  // A request that only moves the target borrows the running spring, so the window changes course
  // instead of jumping.
  if (!spring && !size && anim_) spring = anim_->spring();
  if (time && spring) {
    anim_ = FrameAnim::retarget(anim_, spring, window_->frame(), target, *time);
  } else {
    anim_.reset();
    set_frame(target);
  }
}

Rect Placement::target_of(std::optional<Size> size, bool center) const {
  // While animating, the base is where the window is heading, so successive requests don't build
  // on a frame in mid-flight.
  const Rect base = anim_ ? anim_->target() : window_->frame();
  const Size wanted = size.value_or(base.size());
  if (!platform_.capabilities().window_positions) return Rect::at(base.origin(), wanted);
  const Rect room = window_->display().work_area.inset(window_->decoration());
  return snap(center ? centered_frame(wanted, room) : resized_frame(base, wanted, room),
              window_->scale());
}

void Placement::step(double time) {
  if (!anim_) return;
  set_frame(snap(anim_->sample(time).frame, window_->scale()));
  if (anim_->ended(time)) anim_.reset();
}

void Placement::land() {
  if (const auto anim = std::exchange(anim_, std::nullopt)) set_frame(anim->target());
}

bool Placement::steady() const {
  // An expired log stays in asked_ until the next set_frame, hence the check of the time as well.
  return !anim_ && !runtime_.output().frame_request_waiting &&
         (asked_.empty() || platform_.now() > asked_at_ + kAnswerTime);
}

void Placement::set_frame(Rect content) {
  if (content == window_->frame()) return;
  // Requests no more than 0.5 s apart share a log, as the steps of an animation do. After one at
  // 1.4, a request at 1.8 is added, but one at 2.0 starts afresh.
  if (platform_.now() > asked_at_ + kAnswerTime) asked_.clear();
  asked_.push_back(content);
  asked_at_ = platform_.now();
  window_->set_frame(content);
}

bool Placement::is_own_resize(Size size) {
  return platform_.now() <= asked_at_ + kAnswerTime &&
         std::ranges::any_of(asked_, [&](Rect asked) { return near(asked.size(), size); });
}

void Placement::resized(Size size, float scale) {
  if (size.empty()) return land();
  const runtime::FrameOutput output = runtime_.output();
  const bool rescaled = scale != output.scale;
  if (!rescaled && size == output.viewport) return;

  if (is_own_resize(size)) {
    runtime_.handle(told::Resized{size, scale, told::Resize::Own});
  } else {
    anim_.reset();
    runtime_.post(runtime::host_command::SetFrameSteady{true});
    runtime_.handle(told::Resized{size, scale, told::Resize::Outside});
  }
  if (rescaled) restore();
}

bool Placement::moved() {
  const Point origin = window_->frame().origin();
  const bool own =
      std::ranges::any_of(asked_, [&](Rect asked) { return near(asked.origin(), origin); });
  // The offset is taken from the newest request: if that was at x 100 and the window reports 130,
  // the animation shifts by 30 and goes on from there.
  if (anim_ && !own && !asked_.empty()) anim_->shift(origin - asked_.back().origin());
  return runtime_.handle(told::Moved{origin});
}

}  // namespace weft::window
