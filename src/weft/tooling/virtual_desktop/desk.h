// The virtual desktop's window manager: which window is in front, which has the keyboard, and
// where a point of the output falls.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "weft/tooling/virtual_desktop/window.h"

namespace weft::tooling::virtual_desktop {

/// The windows of one run and their stacking. Output points are relative to the output's
/// top-left, which is `origin` on the desktop; a window's place on the output is snapped to the
/// output's pixels.
class Desk {
 public:
  Desk(std::vector<std::unique_ptr<Window>> windows, Point origin, float scale);

  /// Raises window `i`: it goes in front of every window but those that float on top.
  void front(std::size_t i);
  /// The front-most window that is visible, takes the pointer and holds the output point.
  std::optional<std::size_t> hit(Point point) const;
  /// What window `i` asked: raising it, and giving it the keyboard.
  void apply(std::size_t i, const Asks& asks);
  /// Carries out the windows' requests until none is left, at most 8 passes. When the
  /// application asks to end, every window closes. Answers whether it has ended.
  bool drain(double t);
  /// The front-most window that is visible and takes the keyboard becomes the key window, with
  /// none left. It gets the focus when the desktop has it.
  void choose_key();
  /// Sets whether the desktop (the application) is focused.
  void set_focused(bool focused);
  /// A press at an output point: on a window it raises and focuses it; on the backdrop it takes
  /// the focus from the application.
  void press(std::optional<std::size_t> target);
  /// The first window that has the element, the key window first and then front to back; its
  /// centre in output points.
  std::optional<Point> find(std::string_view selector);
  /// A window's key, frame on the output, visibility and focus, as the tree's "windows" lists them.
  nlohmann::json snapshot(std::size_t i) const;
  /// Every window's facts for an application reopen, in window order.
  std::vector<platform::reopen::Candidate> reopen_candidates() const;

  /// The window's place on the output, in output points, its origin on the output's pixels.
  Rect on_output(std::size_t i) const;
  /// Whether window `i` has the keyboard of a focused desktop.
  bool is_key(std::size_t i) const { return focused_ && key_ == i; }

  std::vector<std::unique_ptr<Window>>& windows() { return windows_; }
  Window& operator[](std::size_t i) { return *windows_[i]; }
  std::size_t size() const { return windows_.size(); }
  /// Back to front.
  const std::vector<std::size_t>& order() const { return order_; }
  std::optional<std::size_t> key() const { return key_; }
  bool focused() const { return focused_; }

  std::optional<std::size_t> hover, capture, file_drag;

 private:
  void restack();
  /// Ends the application: every window closes, as at the end of a real one.
  void exit();
  /// Window `i` becomes the key window of a focused desktop.
  void give_key(std::size_t i);

  std::vector<std::unique_ptr<Window>> windows_;
  std::vector<std::size_t> order_;
  std::optional<std::size_t> key_;
  bool focused_ = true;
  bool ended_ = false;
  Point origin_;
  float scale_;
};

}  // namespace weft::tooling::virtual_desktop
