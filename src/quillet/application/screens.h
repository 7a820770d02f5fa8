#pragma once

#include <span>
#include <string_view>

#include "quillet/state/app.h"

namespace quillet {

/// A known state to start in, for screenshots and scripts. Screens name the demo's tables and
/// connections, and count on its jobs finishing at once.
struct Screen {
  std::string_view name;
  void (*set_up)(App&);
};

std::span<const Screen> screens();

}  // namespace quillet
