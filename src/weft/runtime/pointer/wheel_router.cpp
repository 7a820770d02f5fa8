#include "weft/runtime/pointer/wheel_router.h"

namespace weft::runtime {

bool WheelRouter::run(const action::Wheel&, el::Tx&) {
  return false;
}

bool WheelRouter::run(const action::Gesture&, el::Tx&) {
  return false;
}

void WheelRouter::wheel_lost() {}

}  // namespace weft::runtime
