#include "weft/window/panel.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

namespace weft::window::panel {
namespace {

/// How long a hold outlasts its button, which may have come up over another application: then
/// the panel never hears of the release, and a short wait tells a release from a pointer at rest.
constexpr double kAfterRelease = 2;
constexpr double kAfterUnseenRelease = 0.1;

/// Read once, as the process starts to trace.
bool input_traced() {
  static const bool traced = std::getenv("WEFT_OVERLAY_TRACE_INPUT") != nullptr;
  return traced;
}

std::string point_text(Point point) {
  return fmt::format("({}, {})", point.x, point.y);
}

std::string rect_text(const Rect& rect) {
  return fmt::format("({}, {}, {}, {})", rect.x, rect.y, rect.width, rect.height);
}

/// By its edges.
std::string region_text(const Rect& region) {
  return fmt::format("[{}, {}, {}, {}]", region.x, region.y, region.right(), region.bottom());
}

}  // namespace

std::string_view name(OverlayInput input) {
  switch (input) {
    case OverlayInput::Legacy: return "Legacy";
    case OverlayInput::None: return "None";
    case OverlayInput::Regions: return "Regions";
    case OverlayInput::All: return "All";
  }
  return "All";
}

OverlayInput effective(OverlayInput input, bool whole_window) {
  if (input != OverlayInput::Legacy) return input;
  return whole_window ? OverlayInput::All : OverlayInput::None;
}

// The pointer.

PointerState::PointerState(OverlayInput input, bool track_screens, bool click_through)
    : input_(input), track_screens_(track_screens), click_through_(click_through) {
  if (input_traced()) trace_ = [](std::string_view line) { fmt::print(stderr, "{}", line); };
}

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

bool PointerState::follow_screen(const Reading& reading) {
  const auto under = std::ranges::find_if(reading.screens, [&](const platform::Display& display) {
    return display.frame.contains(reading.location);
  });
  if (under == reading.screens.end()) return false;
  return std::exchange(screen_, under->id) != under->id;
}

bool PointerState::observe(const Reading& reading, platform::Window& window) {
  const Point at = reading.location - reading.frame.origin();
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

  if (let_through(!held_ && !takes(at), window)) trace("flip", std::nullopt, reading, window);

  const bool was_inside = std::exchange(
      inside_, at.x >= 0 && at.y >= 0 && at.x < reading.frame.width && at.y < reading.frame.height);
  const bool new_screen = track_screens_ && follow_screen(reading);
  // Leaving is reported once, and then nothing until the pointer comes back, or goes over to
  // another display while they are tracked.
  if (!was_inside && !inside_ && !held_ && !new_screen) return false;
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

bool PointerState::let_through(bool through, platform::Window& window) {
  through = through || click_through_;
  if (std::exchange(through_, through) == through) return false;
  window.set_click_through(through);
  return true;
}

void PointerState::local_event(const PointerEvent& event, const Reading& reading,
                               const platform::Window& window) {
  trace("local", event, reading, window);
  using enum PointerEventKind;
  if (event.kind == LeftDown || event.kind == LeftUp)
    record_click(event.kind == LeftDown, event.at);
}

// What stands in for the fields of the desktop that this trace was first written for: the window
// system's number for the window (0 where it has none, as on Wayland) for the window's own, the
// platform's pointer position on the desktop, in points from the top-left corner of the main
// display, for the pointer's location, and the left button, as bit 0, for the pressed buttons:
// the only one read. "ignore" is whether the window lets the pointer through.
std::string PointerState::trace_line(std::string_view source,
                                     const std::optional<PointerEvent>& event,
                                     const Reading& reading, const platform::Window& window) const {
  std::string regions = "[";
  for (const Rect& region : regions_) {
    if (regions.size() > 1) regions += ", ";
    regions += region_text(region);
  }
  regions += ']';
  return fmt::format(
      "overlay-input source={} window={} kind={} event={} cursor={} local={} frame={} input={} "
      "buttons={} captured={} ignore={} regions={}\n",
      source, window.number(), event ? static_cast<int>(event->kind) : 0,
      point_text(event ? event->at : Point{}), point_text(reading.location),
      point_text(reading.location - reading.frame.origin()), rect_text(reading.frame), name(input_),
      reading.left_down ? 1 : 0, held_, through_.value_or(false), regions);
}

void PointerState::trace(std::string_view source, const std::optional<PointerEvent>& event,
                         const Reading& reading, const platform::Window& window) const {
  if (trace_) trace_(trace_line(source, event, reading, window));
}

// The panel.

Panel::Panel(platform::Platform& platform, platform::Window& window, OverlayInput input,
             bool start_hidden, bool track_screens, bool click_through)
    : platform_(platform),
      window_(window),
      pointer_(input, track_screens, click_through),
      pointer_anywhere_(platform.capabilities().pointer_anywhere) {
  if (!start_hidden) return;
  window_.set_opacity(0, 0);
  pointer_.let_through(true, window_);
}

PointerState::Reading Panel::read_pointer() const {
  return {.now = platform_.now(),
          .location = platform_.pointer_position(),
          .left_down = platform_.left_button_down(),
          .frame = window_.frame(),
          .screens = screens_};
}

void Panel::observe() {
  screens_ = platform_.displays();
  pointer_.observe(read_pointer(), window_);
}

bool Panel::following() const {
  return pointer_anywhere_ && ordered_in_ && visible_ && pointer_.follows_anywhere();
}

void Panel::pointer_event(PointerEvent event) {
  using enum PointerEventKind;
  // The window's own events tell of the button more surely than the desktop does by the time
  // they are read.
  if (event.kind == LeftDown || event.kind == LeftUp) left_down_ = event.kind == LeftDown;
  if (event.kind == Moved && left_down_) event.kind = LeftDragged;
  pointer_.local_event(event, read_pointer(), window_);
  // Each event of its own is a look at it, too.
  if (ordered_in_) observe();
}

void Panel::show(double seconds) {
  observe();
  next_look_ = platform_.now();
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
  left_down_ = false;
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
  const std::optional<double> fade = completion_ ? std::optional(completion_->at) : std::nullopt;
  const std::optional<double> release = ordered_in_ ? pointer_.release_deadline() : std::nullopt;
  std::optional<double> earliest = fade && release ? std::min(*fade, *release)
                                   : fade          ? fade
                                                   : release;
  if (following()) earliest = std::min(earliest.value_or(next_look_), next_look_);
  return earliest;
}

void Panel::turn() {
  const double now = platform_.now();
  const std::optional<double> release = pointer_.release_deadline();
  if (following() && now >= next_look_) {
    observe();
    const double hertz = window_.display().refresh_hz;
    next_look_ = now + 1 / (hertz > 0 ? hertz : 60);
  } else if (ordered_in_ && release && now >= *release) {
    observe();
  }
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
