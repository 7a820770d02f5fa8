/*
 * Reads the steady clock as fractional seconds, so changing the system time never moves it.
 */
#include "weft/platform/platform.h"

#include <chrono>

namespace weft::platform {

double monotonic_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace weft::platform
