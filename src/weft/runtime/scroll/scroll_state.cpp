/*
 * Moves a viewport along an axis at once, ending its motion and clamping the offset, or aims a
 * glide whose starting speed is limited.
 */
#include "weft/runtime/scroll/scroll_state.h"

#include <cmath>
#include <numbers>

namespace weft::runtime {
namespace {

void jump(ScrollAxisState& axis, double offset) {
  axis.stop();
  axis.offset = std::fmin(std::fmax(offset, 0), axis.end);
}

}  // namespace

void ScrollAxisState::glide_to(double target, float duration) {
  if (!gliding) glide_velocity = 0;
  const auto remaining = static_cast<float>(std::fmin(target, end) - offset);
  const float fastest = 2 * std::numbers::pi_v<float> / duration * remaining;
  // Speed away from the target passes unchanged. With 0.32 seconds and 100 points to go, the cap
  // is about 1963 points per second.
  if (glide_velocity * remaining > 0 && std::abs(glide_velocity) > std::abs(fastest)) {
    glide_velocity = fastest;
  }
  gliding = true;
  glide_target = target;
}

void ScrollState::jump_y(double offset, bool sticks_to_bottom) {
  jump(y, offset);
  wheel_input = true;
  pinned = sticks_to_bottom && y.offset >= y.end - 0.5;
}

void ScrollState::jump_x(double offset) {
  jump(x, offset);
  wheel_input = true;
}

}  // namespace weft::runtime
