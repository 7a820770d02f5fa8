/*
 * Keeps two optional times per thread: one that nested scopes set and put back in reverse order,
 * and one that each arrival overwrites.
 */
#include "weft/runtime/host/input_time.h"

#include <utility>

namespace weft::input::time {
namespace {

thread_local std::optional<double> current_time;
thread_local std::optional<double> last_time;

}  // namespace

std::optional<double> current() {
  return current_time;
}

std::optional<double> last_arrival() {
  return last_time;
}

void arrived(double now) {
  last_time = now;
}

Scope::Scope(std::optional<double> time) : previous_(std::exchange(current_time, time)) {}

Scope::~Scope() {
  current_time = previous_;
}

}  // namespace weft::input::time
