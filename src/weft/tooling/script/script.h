#pragma once

#include <string_view>
#include <vector>

#include "weft/tooling/displays.h"
#include "weft/tooling/outcome.h"
#include "weft/tooling/script/event.h"

namespace weft::tooling {

/// Timed input for a headless run, and the displays it runs on.
struct Script {
  /// In the order of their times.
  std::vector<Ev> events;
  VirtualDesktop desktop;
};

/// `scale` is the run's, for displays that name none; `name` is for messages.
Outcome<Script> parse_script(std::string_view json, float scale, std::string_view name = "script");

/// Without a path, there are no events.
Outcome<Script> read_script(const std::optional<std::string>& path, float scale);

}  // namespace weft::tooling
