#pragma once

#include <cstdint>

namespace weft::window {

/// Has the desktop work a translucent window's shadow out again after a change, but only once the
/// first frame drawn after the change has been presented: before that the old pixels would shape
/// it. For desktops that shape shadows from a window's pixels (`Capabilities::window_shadow`).
/// Frames are counted as the window hands them out, and as the desktop shows them.
class ShadowRefresh {
 public:
  explicit ShadowRefresh(bool dirty) : state_(dirty ? State::Asked : State::Idle) {}

  /// What the window shows has changed its shape, as when its scale does.
  void redraw() { state_ = State::Asked; }
  /// After each frame is handed out; `issued` counts those so far. Answers whether the frame
  /// awaited is on screen already, so the next turn should come at once.
  bool submitted(std::uint64_t issued, std::uint64_t presented);
  /// At every turn of the loop: answers whether the shadow should be worked out now.
  bool turn(std::uint64_t presented);
  void hidden() { state_ = State::Idle; }
  /// Asks again for the frame last handed out, or for the next one. Answers as `submitted`.
  bool shown(std::uint64_t presented);
  /// Whether frames being presented matter to it.
  bool watching() const { return state_ != State::Idle; }

 private:
  enum class State : std::uint8_t { Idle, Asked, Waiting };

  State state_;
  std::uint64_t target_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace weft::window
