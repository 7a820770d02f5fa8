/*
 * Holds a shadow update until the presented count reaches a target: after redraw, submitted(8, 6)
 * sets it to 8, and turn answers true once at 8.
 */
#include "weft/window/shadow_refresh.h"

namespace weft::window {

bool ShadowRefresh::submitted(std::uint64_t issued, std::uint64_t presented) {
  last_ = issued;
  if (state_ == State::Asked) {
    state_ = State::Waiting;
    target_ = issued;
  }
  return state_ == State::Waiting && presented >= target_;
}

bool ShadowRefresh::turn(std::uint64_t presented) {
  if (state_ != State::Waiting || presented < target_) return false;
  state_ = State::Idle;
  target_ = 0;
  return true;
}

bool ShadowRefresh::shown(std::uint64_t presented) {
  // Zero means no frame was handed out yet, so the next one becomes the target.
  if (last_ == 0) {
    state_ = State::Asked;
    return false;
  }
  state_ = State::Waiting;
  target_ = last_;
  return presented >= target_;
}

}  // namespace weft::window
