#include "weft/window/panel.h"

#include <algorithm>

namespace weft::window::panel {
namespace {

/// How long a hold outlasts its button, which may have come up over another application: then
/// the panel never hears of the release, and a short wait tells a release from a pointer at rest.
constexpr double kAfterRelease = 2;
constexpr double kAfterUnseenRelease = 0.1;

}  // namespace

OverlayInput effective(OverlayInput input, bool whole_window) {
  if (input != OverlayInput::Legacy) return input;
  return whole_window ? OverlayInput::All : OverlayInput::None;
}

// The pointer.

bool PointerState::in_region(Point at) const {
  return std::ranges::any_of(regions_, [at](const Rect& region) { return region.contains(at); });
}

bool PointerState::takes(Point at) const {
  return input_ == OverlayInput::All || (input_ == OverlayInput::Regions && in_region(at));
}

void PointerState::record_click(bool down, Point at) {
  if (!held_ && !takes(at)) return;
  if (down) {
    held_ = true;
    release_since_.reset();
  }
  clicks_.push_back({at, down});
}

std::optional<double> PointerState::release_deadline() const {
  if (!release_since_) return std::nullopt;
  const bool release_seen = std::ranges::any_of(clicks_, [](const Click& c) { return !c.down; });
  return release_since_->first + (release_seen ? kAfterRelease : kAfterUnseenRelease);
}

bool PointerState::observe(const Reading& reading, platform::Window& window) {
  const Point at = reading.at;
  if (reading.left_down || !held_) {
    release_since_.reset();
  } else {
    if (!release_since_) release_since_.emplace(reading.now, at);
    if (reading.now >= *release_deadline()) {
      held_ = false;
      clicks_.clear();
      release_point_ = release_since_->second;
      release_since_.reset();
    }
  }

  let_through(!held_ && !takes(at), window);

  const bool was_inside = std::exchange(
      inside_, at.x >= 0 && at.y >= 0 && at.x < reading.frame.width && at.y < reading.frame.height);
  // Leaving is reported once, and then nothing until the pointer comes back.
  if (!was_inside && !inside_ && !held_) return false;
  if (last_ == at) return false;
  last_ = pending_ = at;
  return true;
}

bool PointerState::hits(Point at) const {
  if (held_ || input_ == OverlayInput::All) return true;
  return input_ == OverlayInput::Regions && in_region(at);
}

void PointerState::reset() {
  held_ = false;
  inside_ = false;
  pending_.reset();
  last_.reset();
  clicks_.clear();
  release_since_.reset();
  release_point_.reset();
}

void PointerState::let_through(bool through, platform::Window& window) {
  if (std::exchange(through_, through) != through) window.set_click_through(through);
}

// The panel.

Panel::Panel(platform::Platform& platform, platform::Window& window, OverlayInput input,
             bool start_hidden)
    : platform_(platform), window_(window), pointer_(input) {
  if (!start_hidden) return;
  window_.set_opacity(0, 0);
  pointer_.let_through(true, window_);
}

void Panel::observe() {
  const Rect frame = window_.frame();
  const Point pointer = platform_.pointer_position();
  pointer_.observe({.now = platform_.now(),
                    .at = {pointer.x - frame.x, pointer.y - frame.y},
                    .left_down = platform_.left_button_down(),
                    .frame = frame.size()},
                   window_);
}

void Panel::show(double seconds) {
  observe();
  ++generation_;
  visible_ = true;
  if (!ordered_in_) {
    if (seconds > 0) window_.set_opacity(0, 0);
    order_in();
  }
  fade_to(seconds, 1);
}

void Panel::hide(double seconds) {
  fading_ = false;
  pointer_.reset();
  pointer_.let_through(true, window_);
  ++generation_;
  if (seconds <= 0) visible_ = false;
  fade_to(seconds, 0);
}

void Panel::fade_to(double seconds, float alpha) {
  fading_ = seconds > 0;
  window_.set_opacity(alpha, std::max(seconds, 0.0));
  if (fading_) {
    completion_ = {generation_, platform_.now() + seconds, alpha == 0};
    return;
  }
  completion_.reset();
  if (!visible_) order_out();
}

std::optional<double> Panel::deadline() const {
  return completion_ ? std::optional(completion_->at) : std::nullopt;
}

void Panel::turn() {
  if (!completion_ || platform_.now() < completion_->at) return;
  const Completion done = *std::exchange(completion_, std::nullopt);
  if (done.generation != generation_) return;
  fading_ = false;
  if (done.out) visible_ = false;
  if (!visible_) order_out();
}

void Panel::order_in() {
  if (std::exchange(ordered_in_, true)) return;
  window_.show(false);
}

void Panel::order_out() {
  if (!std::exchange(ordered_in_, false)) return;
  window_.hide();
}

}  // namespace weft::window::panel
