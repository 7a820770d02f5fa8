/*
 * Works out window sizes and frames, and moves a frame along springs. The free functions are plain
 * arithmetic and keep no state. FrameAnim::retarget fixes the start, target, spring and end time
 * of a movement, and sample reads the frame at a given time. A later retarget starts from such a
 * sample, so a change of target midway keeps both place and speed.
 */
#include "weft/window/bounds.h"

#include <algorithm>
#include <cmath>

#include "weft/app/description.h"

namespace weft::window {
namespace {

constexpr float Rect::* kComponents[] = {&Rect::x, &Rect::y, &Rect::width, &Rect::height};

Size smaller(Size a, Size b) {
  return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

// Written so that a NaN fails the comparison and becomes 1 too.
Size at_least_one(Size size) {
  return {size.width >= 1 ? size.width : 1, size.height >= 1 ? size.height : 1};
}

Rect aligned_in(Size display, Size size, const app::PlaceRequest& request) {
  using enum app::PlaceRequest::Align;
  // The room left over: a 400-point window on a 1920-point display leaves 1520, so End with a
  // margin of 20 puts x at 1500.
  const Vec2 free{display.width - size.width, display.height - size.height};
  const float x = request.align == Start ? request.margin.x
                  : request.align == End ? free.x - request.margin.x
                                         : free.x / 2;
  return Rect::at({x, request.from_bottom ? free.y - request.margin.y : request.margin.y}, size);
}

}  // namespace

SizeLimits SizeLimits::of(const app::Description& description) {
  const Size usual{420, description.fit_content ? 0.0f : 400.0f};
  const app::WindowOptions& options = description.window_options;
  const Size min = options.min_size.value_or(description.min_size.value_or(usual));
  // With a minimum of 420 by 400 and a maximum of 300 by 600, the minimum becomes 300 by 400.
  return {smaller(min, options.max_size.value_or(min)), options.max_size};
}

Size SizeLimits::clamp(Size size) const {
  const Size raised{std::max(min.width, size.width), std::max(min.height, size.height)};
  return smaller(raised, max.value_or(raised));
}

// At a scale of 1.5, an x of 10.3 is 15.45 pixels, rounds to 15 and comes back as 10 points. The
// scale must not be zero.
Rect snap(Rect frame, float scale) {
  for (const auto component : kComponents) {
    frame.*component = std::round(frame.*component * scale) / scale;
  }
  return frame;
}

Rect placed_frame(const app::PlaceRequest& request, Size size, Rect display) {
  using enum app::PlaceRequest::Position;
  if (request.position == Fill) return display;
  const Rect frame = request.position == Explicit
                         ? Rect::at(request.frame.origin(), at_least_one(request.frame.size()))
                         : aligned_in(display.size(), at_least_one(size), request);
  // Both kinds of frame were reckoned from the display's corner, so its place on the desktop is
  // added here.
  return frame.translated(display.origin());
}

Rect centered_frame(Size size, Rect work_area) {
  // Never negative, so a window larger than the work area starts at its corner.
  const Vec2 free{std::max(work_area.width - size.width, 0.0f),
                  std::max(work_area.height - size.height, 0.0f)};
  return Rect::at(work_area.origin() + Vec2{std::floor(free.x / 2), std::floor(free.y / 4)}, size);
}

Rect resized_frame(Rect frame, Size size, Rect work_area) {
  // A frame already reaching out of the work area keeps that room. In an area from 0 to 1000, a
  // frame at 800 widened from 200 to 300 moves to 700; one wider than the room starts at its left
  // edge.
  const Rect room = frame.united(work_area);
  return Rect::at({std::max(std::min(frame.x, room.right() - size.width), room.x),
                   std::max(std::min(frame.y, room.bottom() - size.height), room.y)},
                  size);
}

std::optional<weft_motion::Spring> spring_of(const el::FrameRequest& request) {
  // The default spring serves only a request that animates without naming a transition.
  return request.animate && !request.transition ? weft_motion::Spring{} : request.transition;
}

FrameAnim FrameAnim::retarget(const std::optional<FrameAnim>& running,
                              std::optional<weft_motion::Spring> spring, Rect current, Rect target,
                              double time) {
  constexpr float kTolerance = 0.25f;
  FrameAnim anim;
  anim.from_ = running ? running->sample(time) : Sample{current};
  anim.target_ = target;
  anim.start_ = anim.end_ = time;
  anim.spring_ = spring;
  if (!spring) return anim;
  for (const auto component : kComponents) {
    const float duration = spring->settling_duration_from(
        anim.from_.frame.*component, anim.from_.velocity.*component, target.*component, kTolerance);
    // The slowest of the four components decides when the whole frame has arrived.
    anim.end_ = std::max(anim.end_, time + duration);
  }
  return anim;
}

FrameAnim::Sample FrameAnim::sample(double time) const {
  // Lands exactly on the target with no velocity, and keeps the code below from reading an absent
  // spring.
  if (ended(time)) return {target_};
  const auto elapsed = static_cast<float>(std::max(time - start_, 0.0));
  Sample result;
  for (const auto component : kComponents) {
    const auto [value, velocity] = spring_->sample(
        from_.frame.*component, from_.velocity.*component, target_.*component, elapsed);
    result.frame.*component = value;
    result.velocity.*component = velocity;
  }
  return result;
}

// Start and target move together, so the distance left, the velocity and the end time all still
// hold.
void FrameAnim::shift(Vec2 by) {
  from_.frame = from_.frame.translated(by);
  target_ = target_.translated(by);
}

}  // namespace weft::window
