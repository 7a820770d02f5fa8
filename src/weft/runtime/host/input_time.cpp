#include "weft/runtime/host/input_time.h"

#include <utility>

namespace weft::input::time {
namespace {

thread_local std::optional<double> current_time;

}  // namespace

std::optional<double> current() {
  return current_time;
}

Scope::Scope(std::optional<double> time) : previous_(std::exchange(current_time, time)) {}

Scope::~Scope() {
  current_time = previous_;
}

}  // namespace weft::input::time
