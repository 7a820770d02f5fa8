/*
 * Keeps two things about the windows apart: `order_`, indices into `windows_` from back to front,
 * and `key_`, the window that gets the keyboard. `windows_` itself is not reordered here, so an
 * index held by a caller stays good through any restacking. Windows don't act on the desk
 * directly: `drain` collects what they ask, applies it and then repairs the key window and the
 * held pointer indices. `key_` outlives a loss of focus, and focus messages go out only while
 * `focused_` is true or as it changes.
 */
#include "weft/tooling/virtual_desktop/desk.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/core.h>
#include <nlohmann/json.hpp>

namespace weft::tooling::virtual_desktop {
namespace {

constexpr int most_passes = 8;

}  // namespace

Desk::Desk(std::vector<std::unique_ptr<Window>> windows, Point origin, float scale)
    : windows_(std::move(windows)), order_(windows_.size()), origin_(origin), scale_(scale) {
  std::iota(order_.begin(), order_.end(), 0);
  restack();
}

void Desk::restack() {
  // False sorts before true, so windows that float on top end up last, which is front-most. The
  // sort must be stable to keep the order within both groups.
  std::ranges::stable_sort(order_, {}, [&](std::size_t i) { return windows_[i]->on_top(); });
}

void Desk::front(std::size_t i) {
  // With order {0, 1, 2} and window 2 on top, raising 0 gives {1, 2, 0}, and restacking gives {1,
  // 0, 2}.
  std::erase(order_, i);
  order_.push_back(i);
  restack();
}

Rect Desk::on_output(std::size_t i) const {
  const Rect frame = windows_[i]->frame();
  const auto snapped = [&](float at, float origin) {
    // At scale 2, a window 100.3 points from the origin is at 200.6 pixels, which rounds to 201,
    // or 100.5 points.
    return std::round(scale_ * (at - origin)) / scale_;
  };
  return {snapped(frame.x, origin_.x), snapped(frame.y, origin_.y), frame.width, frame.height};
}

std::optional<std::size_t> Desk::hit(Point point) const {
  for (auto i = order_.rbegin(); i != order_.rend(); ++i) {
    const Window& window = *windows_[*i];
    if (window.visible() && !window.click_through() && on_output(*i).contains(point)) return *i;
  }
  return std::nullopt;
}

void Desk::give_key(std::size_t i) {
  if (focused_ && key_ == i) return;
  // On an unfocused desktop the old key window was already told it lost focus, so it is not told
  // again.
  if (focused_ && key_) windows_[*key_]->focus(false);
  windows_[i]->focus(true);
  key_ = i;
  focused_ = true;
}

void Desk::apply(std::size_t i, const Asks& asks) {
  if (asks.restack) restack();
  Window& window = *windows_[i];
  if (!window.visible()) return;
  if (asks.raise) front(i);
  if (asks.focus && !window.click_through()) give_key(i);
}

void Desk::choose_key() {
  if (key_ && windows_[*key_]->visible() && !windows_[*key_]->click_through()) return;
  const auto candidate = std::ranges::find_if(order_.rbegin(), order_.rend(), [&](std::size_t i) {
    return windows_[i]->visible() && !windows_[i]->click_through();
  });
  // The old key window, now hidden or click-through, loses focus before another gains it.
  // Unfocused, only `key_` changes.
  if (focused_ && key_) windows_[*key_]->focus(false);
  key_ = candidate == order_.rend() ? std::nullopt : std::optional(*candidate);
  if (focused_ && key_) windows_[*key_]->focus(true);
}

bool Desk::drain(double t) {
  for (int pass = 0; pass < most_passes; ++pass) {
    for (std::size_t i = 0; i < windows_.size(); ++i) {
      const Asks asks = windows_[i]->drain(t);
      // The exchange makes `exit` run once, however many windows ask.
      if (asks.exit && !std::exchange(ended_, true)) exit();
      apply(i, asks);
    }
    choose_key();
    for (std::optional<std::size_t>* held : {&hover, &capture, &file_drag}) {
      // A hidden window must not go on receiving captured moves or drags.
      if (*held && !windows_[**held]->visible()) held->reset();
    }
    if (std::ranges::none_of(windows_, [](const auto& window) { return window->pending(); }))
      return ended_;
  }
  fmt::print(stderr,
             "weft: windows still made requests of each other after {} passes at t = {:.3f}; the "
             "rest wait a frame\n",
             most_passes, t);
  return ended_;
}

void Desk::set_focused(bool focused) {
  if (focused_ == focused) return;
  focused_ = focused;
  if (key_) windows_[*key_]->focus(focused);
}

void Desk::press(std::optional<std::size_t> target) {
  if (!target) return set_focused(false);
  front(*target);
  give_key(*target);
}

std::optional<Point> Desk::find(std::string_view selector) {
  std::vector<std::size_t> tried(order_.rbegin(), order_.rend());
  if (key_) {
    std::erase(tried, *key_);
    tried.insert(tried.begin(), *key_);
  }
  for (const std::size_t i : tried) {
    if (const auto local = windows_[i]->find(selector)) return on_output(i).origin() + *local;
  }
  return std::nullopt;
}

nlohmann::json Desk::snapshot(std::size_t i) const {
  const Rect frame = on_output(i);
  return {{"focused", is_key(i)},
          {"frame", {frame.x, frame.y, frame.width, frame.height}},
          {"key", windows_[i]->key()},
          {"visible", windows_[i]->visible()}};
}

std::vector<platform::reopen::Candidate> Desk::reopen_candidates() const {
  std::vector<platform::reopen::Candidate> candidates;
  for (const auto& window : windows_)
    candidates.push_back(window->reopen_candidate(candidates.empty()));
  return candidates;
}

void Desk::exit() {
  for (const auto& window : windows_) window->end();
  choose_key();
}

}  // namespace weft::tooling::virtual_desktop
